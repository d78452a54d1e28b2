// The program: the simulated devices, then the main window.

#include "gui/MainWindow.h"
#include "sim/SimulatedSystem.h"

#include <QApplication>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The plug-in folder below the installation named by ZORUVIRIVIVUD (Latin-1 in the environment).
std::string PluginFolder()
{
    const char* root = std::getenv("ZORUVIRIVIVUD");
    const QString text = QString::fromLatin1(root ? root : "");
    return text.toUtf8().toStdString() + "/Lib/Dll_x64";
}

void Usage()
{
    std::cerr << "usage: lumo [--screenshot FILE]\n"
                 "  --screenshot FILE  saves a picture of the window once it is shown, then quits\n"
                 "The simulated devices come from LUMO_SIM (unset: one Tarvo-Sorva board).\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }

    // Qt searches the plug-in folder only when it exists; otherwise it keeps its own.
    std::string program = argc > 0 ? argv[0] : "lumo";
    std::string option = "-platformpluginpath";
    std::string folder = PluginFolder();
    std::vector<char*> arguments{program.data()};
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        arguments.push_back(option.data());
        arguments.push_back(folder.data());
    }
    arguments.push_back(nullptr);
    int count = static_cast<int>(arguments.size()) - 1;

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
        QTimer::singleShot(1000, window.get(), [&] {
            if (!window->grab().save(QString::fromStdString(screenshot)))
                std::cerr << "lumo: cannot write " << screenshot << '\n';
            window->close();
        });
    }
    const int result = application.exec();
    window.reset();
    return result;
}
