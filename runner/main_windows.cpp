// mdreader-script.exe: runs one mapper script for a dump and reaches the
// reader only through the dump that started it, the Windows twin of main.cpp.
// Started by the dump (script/script_spawn_windows.h), in a job that holds it
// to one process and a memory limit and ends it with the dump, with:
//   stdin NUL; stdout and stderr a pipe whose lines the dump shows;
//   --link H   the link (script/script_channel.h), an inherited pipe handle;
//   --stop H   an inherited event the dump sets to ask the script to stop;
//   --input H --input-size BYTES   a read-only section holding the data
//              save_input gives (the save to write);
//   mdreader-script --entry NAME --size BYTES [--read FOLDER]... ... -- SCRIPT
// It is no program for people: it says nothing on a console of its own.

#include "runner/remote_owner.h"
#include "script/script_channel.h"
#include "script/script_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

constexpr int kUsageStatus = 64;

struct Run {
    std::string entry;
    int32_t size = 0;
    int64_t inputSize = -1;
    HANDLE input = nullptr;
    HANDLE link = nullptr;
    HANDLE stop = nullptr;
    std::string script;
    RemoteOwner *owner = nullptr;
};

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

bool number(const wchar_t *text, long long low, long long high, long long &value)
{
    wchar_t *end = nullptr;
    errno = 0;
    value = std::wcstoll(text, &end, 10);
    return !errno && *text && !*end && value >= low && value <= high;
}

bool handle_argument(const wchar_t *text, HANDLE &handle)
{
    long long value = 0;
    if (!number(text, 1, INT32_MAX, value))
        return false;
    handle = reinterpret_cast<HANDLE>(intptr_t(value));
    return true;
}

bool parse(int argc, wchar_t **argv, Run &run)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return false;
        const wchar_t *value = argv[++i];
        long long parsed = 0;
        if (option == L"--entry")
            run.entry = utf8(value);
        else if (option == L"--size" && number(value, 0, INT32_MAX, parsed))
            run.size = int32_t(parsed);
        else if (option == L"--input-size" && number(value, 0, INT32_MAX, parsed))
            run.inputSize = parsed;
        else if (option == L"--input" && handle_argument(value, run.input))
            continue;
        else if (option == L"--link" && handle_argument(value, run.link))
            continue;
        else if (option == L"--stop" && handle_argument(value, run.stop))
            continue;
        // The readable folders: Windows has no Landlock to hold the script to them.
        else if (option != L"--read")
            return false;
    }
    if (i + 1 != argc || run.entry.empty() || !run.link || !run.stop || (run.inputSize >= 0) != (run.input != nullptr))
        return false;
    run.script = utf8(argv[i]);
    return !run.script.empty();
}

// The data a write hands its script, from the read-only section.
bool read_input(HANDLE section, size_t size, std::vector<uint8_t> &out)
{
    out.resize(size);
    if (size > 0) {
        const void *view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
        if (!view)
            return false;
        std::memcpy(out.data(), view, size);
        UnmapViewOfFile(view);
    }
    CloseHandle(section);
    return true;
}

ScriptOutcome run_script(Run &run)
{
    RemoteOwner &owner = *run.owner;
    HSQUIRRELVM v = create_script_vm(&owner);
    register_mapper_natives(v);
    SQRESULT result = run_script_file(v, run.script);
    if (SQ_SUCCEEDED(result)) {
        owner.loaded();
        result = call_script_function(v, run.entry.c_str(), &owner, {run.size, run.size});
    }
    if (script_cancelled(v))
        return ScriptOutcome::Cancelled;
    return SQ_SUCCEEDED(result) ? ScriptOutcome::Completed : ScriptOutcome::Failed;
}

DWORD WINAPI script_thread(void *argument)
{
    Run &run = *static_cast<Run *>(argument);
    run.owner->finish(run_script(run));
    return 0;
}

// The dump's stop request becomes the flag the VM polls.
DWORD WINAPI stop_thread(void *argument)
{
    if (WaitForSingleObject(static_cast<HANDLE>(argument), INFINITE) == WAIT_OBJECT_0)
        RemoteOwner::stopRequested = 1;
    return 0;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Run run;
    if (!argv || !parse(argc, argv, run))
        return kUsageStatus;
    DWORD flags = 0;
    if (GetFileType(run.link) != FILE_TYPE_PIPE || !GetNamedPipeInfo(run.link, &flags, nullptr, nullptr, nullptr)
        || !(flags & PIPE_TYPE_MESSAGE))
        return kUsageStatus;
    const int link = _open_osfhandle(reinterpret_cast<intptr_t>(run.link), _O_RDWR | _O_BINARY);
    if (link < 0)
        return kUsageStatus;
    std::vector<uint8_t> input;
    if (run.inputSize >= 0 && !read_input(run.input, size_t(run.inputSize), input))
        return kUsageStatus;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Errors of the system that open a dialog would hang a run nobody sees.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

    // A script loads its companions (dofile) from beside it.
    const std::wstring script(argv[argc - 1]);
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(script.c_str(), MAX_PATH * 4, full, nullptr);
    if (length > 0 && length < MAX_PATH * 4) {
        run.script = utf8(full);
        std::wstring folder(full, length);
        folder.erase(folder.find_last_of(L"\\/") + 1);
        // Where that fails, loading a companion fails with its own line.
        SetCurrentDirectoryW(folder.c_str());
    }

    RemoteOwner owner(link, run.size, std::move(input));
    run.owner = &owner;
    const HANDLE stopper = CreateThread(nullptr, 0, stop_thread, run.stop, 0, nullptr);
    // The interpreter's limits are measured against a stack of known size.
    const HANDLE thread =
        CreateThread(nullptr, kScriptStackSize, script_thread, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!stopper || !thread) {
        owner.scriptError("The script could not be started: error " + std::to_string(GetLastError()) + ".");
        owner.finish(ScriptOutcome::Failed);
        _exit(EXIT_FAILURE);
    }
    WaitForSingleObject(thread, INFINITE);
    std::fflush(nullptr);
    // No destructor and no exit handler runs after the script.
    _exit(EXIT_SUCCESS);
}
