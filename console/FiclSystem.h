#pragma once

#include "forth/ficl.h"
#include "support/EventHandler.h"
#include "support/ProcessEvents.h"
#include "support/StopWatch.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane {

class FiclSystem;
class IFiclTarget;

// The extension record every VM of a system carries: how a callback from the interpreter finds
// the system it belongs to.
struct FiclVmExtension
{
    static constexpr std::uint32_t kTag = 0xDEADD00D;

    FiclSystem* owner = nullptr;
    std::uint32_t tag = 0;
};

// One Forth interpreter bound to the application: the system and hook words, output collected
// into lines (one status event per line on the output pin, handled on the GUI thread), and one
// board's register words.
//
// The console (GUI thread) and the stream-event hooks (the thread that raises stream events)
// share the VM; every operation holds the binding's lock while it uses the interpreter. A hook
// that comes while the console has a colon definition open runs in a VM of its own, interpreting,
// so the user's definition and stack stay as they were.
class FiclSystem
{
public:
    static constexpr unsigned kDictionaryCells = 0x3000;
    static constexpr unsigned kEnvironmentCells = 512;

    FiclSystem();
    virtual ~FiclSystem();
    FiclSystem(const FiclSystem&) = delete;
    FiclSystem& operator=(const FiclSystem&) = delete;

    // Creates the interpreter, defines the system words and then the target's; returns the
    // result code of the start-up line. Called once.
    int Start();
    // Null keeps the target there is. On a started system the target's words are defined at
    // once, or as soon as the console's open colon definition is closed.
    void SetTarget(IFiclTarget* target);

    // Interprets `text` as an evaluated string (never prompts).
    int Evaluate(const std::string& text);
    // Interprets `text` as console input: prompts "ok> " when it ends interpreting.
    int Exec(const std::string& text);
    // Defines a primitive word; non-zero when it could not be made (no system, dictionary
    // full, a colon definition open).
    int Build(const char* name, FICL_CODE code, char flags);
    // Collects `text`; once the collected text holds a line feed it goes out, trimmed, as one
    // line.
    void TextOut(const std::string& text);

    // Stream hooks: each runs the Forth word of its name.
    void OnStreamPreconfig();
    void OnStreamSingleTimeAtStartConfig();
    void OnStreamConfigure();
    void OnBeforeStreamStart();
    void OnAfterStreamStart();
    void OnBeforeStreamStop();
    void OnAfterStreamStop();

    // The system of a VM, or null when the VM carries no extension record of ours.
    static FiclSystem* OwnerOf(FICL_VM* vm);
    // The owner's target, or null.
    static IFiclTarget* TargetOf(FICL_VM* vm);
    // Text-out callback of the interpreter.
    static void OnInterpreterText(FICL_VM* vm, char* text, int newline);
    // Defines l@ l! p@ p! d@ d! dFreq dFreqActual in `system`, then the target's own words.
    static void AddTargetWords(IFiclTarget* target, FiclSystem* system);

    // Holds the interpreter across several calls, so that a console command, its echo and its
    // output are not interleaved with a hook's. Recursive: the binding's calls take it again.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const
    {
        return std::unique_lock<std::recursive_mutex>(m_lock);
    }

    Tether::ThunkedEventHandler<ProcessStatusEvent>& Output() { return m_output; }
    bool Started() const;
    IFiclTarget* Target() const;

protected:
    // Defines "ms", the hook words, the bit words and the help word "?system".
    virtual void DefineSystemWords(FICL_DICT* dictionary);

private:
    struct SystemDeleter
    {
        void operator()(FICL_SYSTEM* system) const { ficlTermSystem(system); }
    };

    static void Milliseconds(FICL_VM* vm);
    void RunHook(const char* word);
    // Defines the target's words when SetTarget had to wait for a definition to close.
    void AddPendingTargetWords();
    bool DefinitionOpen() const;

    Tether::ThunkedEventHandler<ProcessStatusEvent> m_output;

    // Guards everything below and the interpreter behind it.
    mutable std::recursive_mutex m_lock;
    FICL_VM* m_vm = nullptr;
    std::unique_ptr<FICL_SYSTEM, SystemDeleter> m_system;
    FICL_DICT* m_dictionary = nullptr;
    StopWatch m_stopWatch;
    bool m_started = false;
    IFiclTarget* m_target = nullptr;
    bool m_targetWordsPending = false;
    std::string m_collected;
    std::unique_ptr<FiclVmExtension> m_extension;
    // Runs hooks while the console VM has a definition open; made with the console VM.
    FICL_VM* m_hookVm = nullptr;
};

} // namespace Corvane
