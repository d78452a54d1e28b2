/*
 * Runs a Forth interpreter for a console and for stream events, which may arrive on different
 * threads. Start has to come first: it creates the VMs, defines the system words and adds those of
 * a target set earlier. After that, console text enters through Evaluate or Exec and stream events
 * through RunHook, under one recursive lock. Printed text comes back through OnInterpreterText,
 * which finds its system by the VM's extension record, and TextOut gathers it until a line feed
 * fires an output event.
 */
#include "console/FiclSystem.h"

#include "console/FiclTarget.h"
#include "support/OsHelpers.h"
#include "support/StringUtils.h"

namespace Corvane {

namespace {

// Empty defaults let each hook find a word from the start. RunHook looks the word up by name each
// time, so a later definition of the same name takes over.
const char* const kHookDefinitions[] = {
    ": OnStreamPreconfig ;",  ": OnStreamSingleTimeAtStartConfig ;",
    ": OnStreamConfigure ;",  ": OnBeforeStreamStart ;",
    ": OnAfterStreamStart ;", ": OnBeforeStreamStop ;",
    ": OnAfterStreamStop ;",
};

// Order counts, as >mask and @bit use >bit, and @field uses >mask. For data 0xAB, bit 4 and width
// 4, the mask is 16 - 1 = 15, and 0xAB shifted right by 4 is 0xA, which @field leaves on top of
// the data.
const char* const kBitWords[] = {
    ": >bit ( bit -- mask ) 1 swap lshift ;",
    ": >mask ( n -- 2^n-1 ) >bit 1 - ;",
    ": @bit ( data bit# -- data flag ) >bit over and 0= 0= ;",
    ": @field ( data bit# width -- data field ) >mask >r over swap rshift r> and ;",
};

const char* const kSystemHelp =
    ": ?system"
    " cr .\" ---- System Definitions ----  \""
    " cr .\"   @bit    ( data bit# -- data flag )        : extract bit flag from data  \""
    " cr .\"   @field  ( data bit# size  -- data field ) : extract field from data     \""
    " cr .\"   ?system  : display this message \""
    " cr ;";

const char* const kStartupLine = ".ver .( Oct  8 2018 ) cr quit";
const char* const kPrompt = "ok> ";

} // namespace

FiclSystem::FiclSystem() = default;

FiclSystem::~FiclSystem()
{
    // The system frees its VMs; the extension record they point to goes after them.
    m_system.reset();
    // Members are destroyed in reverse order of declaration, so without these resets the record
    // would go first.
    m_extension.reset();
}

int FiclSystem::Start()
{
    auto lock = Lock();
    m_extension = std::make_unique<FiclVmExtension>();
    FICL_SYSTEM_INFO info{};
    info.size = sizeof info;
    info.nDictCells = kDictionaryCells;
    info.nEnvCells = kEnvironmentCells;
    info.textOut = &FiclSystem::OnInterpreterText;
    info.pExtend = m_extension.get();
    m_system.reset(ficlInitSystemEx(&info));
    if (!m_system)
        return VM_ERREXIT;
    ficlAddHostWords(m_system.get());

    m_vm = ficlNewVM(m_system.get());
    m_hookVm = ficlNewVM(m_system.get());
    // OwnerOf rejects the record until the tag is set, so this must precede the first definitions;
    // text printed before it is dropped.
    m_extension->owner = this;
    m_extension->tag = FiclVmExtension::kTag;

    m_dictionary = vmGetDict(m_vm);
    DefineSystemWords(m_dictionary);

    const int result = Evaluate(kStartupLine);
    if (m_target)
        AddTargetWords(m_target, this);
    ProcessStatusEvent prompt(kPrompt);
    m_output.Fire(prompt);
    m_started = true;
    return result;
}

void FiclSystem::SetTarget(IFiclTarget* target)
{
    if (!target)
        return;
    auto lock = Lock();
    // Register words look the target up when they run, so existing ones reach the new target at
    // once, even if its own words must wait.
    m_target = target;
    if (!m_started)
        return;
    // The words' headers would land inside the open definition: they wait for its end.
    if (DefinitionOpen()) {
        m_targetWordsPending = true;
        return;
    }
    m_targetWordsPending = false;
    AddTargetWords(target, this);
}

int FiclSystem::Evaluate(const std::string& text)
{
    auto lock = Lock();
    const int result = ficlEvaluate(m_vm, text.c_str());
    AddPendingTargetWords();
    return result;
}

int FiclSystem::Exec(const std::string& text)
{
    auto lock = Lock();
    const int result = ficlExec(m_vm, text.c_str());
    AddPendingTargetWords();
    return result;
}

int FiclSystem::Build(const char* name, FICL_CODE code, char flags)
{
    auto lock = Lock();
    return ficlBuild(m_system.get(), name, code, flags);
}

void FiclSystem::TextOut(const std::string& text)
{
    auto lock = Lock();
    m_collected += text;
    if (m_collected.find('\n') == std::string::npos)
        return;
    ProcessStatusEvent line(Trim(m_collected));
    m_collected.clear();
    m_output.Fire(line);
}

void FiclSystem::OnStreamPreconfig()
{
    RunHook("OnStreamPreconfig");
}

void FiclSystem::OnStreamSingleTimeAtStartConfig()
{
    RunHook("OnStreamSingleTimeAtStartConfig");
}

void FiclSystem::OnStreamConfigure()
{
    RunHook("OnStreamConfigure");
}

void FiclSystem::OnBeforeStreamStart()
{
    RunHook("OnBeforeStreamStart");
}

void FiclSystem::OnAfterStreamStart()
{
    RunHook("OnAfterStreamStart");
}

void FiclSystem::OnBeforeStreamStop()
{
    RunHook("OnBeforeStreamStop");
}

void FiclSystem::OnAfterStreamStop()
{
    RunHook("OnAfterStreamStop");
}

FiclSystem* FiclSystem::OwnerOf(FICL_VM* vm)
{
    if (!vm || !vm->pExtend)
        return nullptr;
    const auto* extension = static_cast<const FiclVmExtension*>(vm->pExtend);
    return extension->tag == FiclVmExtension::kTag ? extension->owner : nullptr;
}

IFiclTarget* FiclSystem::TargetOf(FICL_VM* vm)
{
    FiclSystem* owner = OwnerOf(vm);
    return owner ? owner->m_target : nullptr;
}

void FiclSystem::OnInterpreterText(FICL_VM* vm, char* text, int newline)
{
    FiclSystem* owner = OwnerOf(vm);
    if (!owner)
        return;
    std::string out(text ? text : "");
    if (newline)
        out += '\n';
    owner->TextOut(out);
}

bool FiclSystem::Started() const
{
    auto lock = Lock();
    return m_started;
}

IFiclTarget* FiclSystem::Target() const
{
    auto lock = Lock();
    return m_target;
}

void FiclSystem::DefineSystemWords(FICL_DICT*)
{
    Build("ms", &FiclSystem::Milliseconds, FW_DEFAULT);
    for (const char* text : kHookDefinitions)
        Evaluate(text);
    for (const char* text : kBitWords)
        Evaluate(text);
    Evaluate(kSystemHelp);
    TextOut("System wordset loaded \n");
}

void FiclSystem::Milliseconds(FICL_VM* vm)
{
    FiclSystem* owner = OwnerOf(vm);
    if (!owner)
        return;
    vmCheckStack(vm, 1, 0);
    const FICL_INT count = stackPopINT(vm->pStack);
    // A count of 250 gives a deadline 0.25 s ahead; zero or a negative count returns at once. The
    // lock taken to run the word is held throughout, so hooks on another thread wait it out.
    const double deadline = owner->m_stopWatch.Now() + static_cast<double>(count) / 1000.0;
    while (deadline > owner->m_stopWatch.Now())
        SleepMs(1);
}

void FiclSystem::RunHook(const char* word)
{
    auto lock = Lock();
    if (!m_vm)
        return;
    // Both tests are needed: "[" returns to interpreting inside a definition that is still open.
    // The console's number base is copied so that a hook prints numbers as the console would.
    if (DefinitionOpen() || m_vm->state != FICL_INTERPRET) {
        m_hookVm->base = m_vm->base;
        ficlEvaluate(m_hookVm, word);
        return;
    }
    Evaluate(word);
}

void FiclSystem::AddPendingTargetWords()
{
    if (!m_targetWordsPending || DefinitionOpen())
        return;
    // Cleared first, because the target's AddWords may call Evaluate, which comes back here.
    m_targetWordsPending = false;
    // The words' lines go out ahead of what is collected (the prompt of the closing command).
    std::string held;
    held.swap(m_collected);
    AddTargetWords(m_target, this);
    m_collected += held;
}

bool FiclSystem::DefinitionOpen() const
{
    return m_vm && ficlDefinitionOpen(m_vm);
}

} // namespace Corvane
