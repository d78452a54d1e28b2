// The program: the simulated devices, then the main window.

#include "gui/MainWindow.h"
#include "gui/ProgramArguments.h"
#include "sim/SimulatedSystem.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

void Usage()
{
    std::cout << "usage: lumo [--screenshot FILE]\n"
                 "  --screenshot FILE  saves a picture of the window once it is shown, then quits\n"
                 "The simulated devices come from LUMO_SIM (unset: one Tarvo-Sorva board).\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        // With no FILE after it, --screenshot falls through and is ignored like an unknown
        // argument.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage();
            return 0;
        } // other arguments are not for Qt: they are ignored
    }

    std::vector<std::string> texts =
        QtArguments(argc > 0 ? argv[0] : "lumo", std::getenv("ZORUVIRIVIVUD"));
    std::vector<char*> arguments;
    // The loop needs the reference: pointers into copies would dangle. QApplication keeps using
    // these pointers, so texts must stay unchanged while it lives.
    for (auto& text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);
    // Leaves out the closing null: one text gives a count of 1 and two pointers. QApplication
    // holds this variable by reference, so it must outlive it.
    int count = static_cast<int>(texts.size());

    // Declared before the application and the window, so the devices are destroyed after both.
    std::unique_ptr<Sim::SimulatedSystem> devices;
    try {
        devices = Sim::SimulatedSystem::FromEnvironment();
    } catch (const std::exception& e) {
        std::cerr << "lumo: LUMO_SIM: " << e.what() << '\n';
        return 2;
    }

    QApplication application(count, arguments.data());
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (const std::exception& e) {
        std::cerr << "lumo: the window could not be set up: " << e.what() << '\n';
        return 1;
    }
    window->show();
    if (!screenshot.empty()) {
        // The window is the timer's context, so the callback cannot run once it is destroyed. The
        // captured locals outlive exec(), which runs it.
        QTimer::singleShot(1000, window.get(), [&] {
            if (!window->grab().save(QString::fromStdString(screenshot)))
                std::cerr << "lumo: cannot write " << screenshot << '\n';
            window->close();
        });
    }
    const int result = application.exec();
    // Widgets must be destroyed while the QApplication still exists.
    window.reset();
    return result;
}
