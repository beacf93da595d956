/*
 * Starts the runner with an explicit list of inherited handles, under a low-integrity token and
 * inside a kill-on-close job. Each helper puts one resource, or the two ends of a pipe, into Owned
 * holders and returns 0 or a Win32 error. spawn_script_runner chains them so that the first
 * failure skips the rest and the holders close whatever was made. The process is created
 * suspended, put in its job and only then resumed. On success the parent's handles pass from their
 * holders into SpawnedScript, while the child's copies close on return.
 */
#include "script/script_spawn_windows.h"

#include "script/script_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>

namespace {

// Room for the program itself (libraries, stacks) beyond the interpreter's
// limit, as on Linux.
constexpr SIZE_T kMemorySlack = SIZE_T(256) << 20;

// The tick count moves in steps of several milliseconds, so the two pipes of one spawn can easily
// share a tick. This counter keeps their names apart; a repeated name would fail on
// FILE_FLAG_FIRST_PIPE_INSTANCE.
std::atomic<unsigned> pipeCount{0};

// Closes what it holds unless released.
struct Owned {
    // Null and INVALID_HANDLE_VALUE both count as empty, because Win32 calls differ in what they
    // return on failure: CreateEventW gives null, CreateFileW the other.
    HANDLE handle = nullptr;
    ~Owned()
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    HANDLE release()
    {
        const HANDLE kept = handle;
        handle = nullptr;
        return kept;
    }
};

// A pipe of which this process keeps the server end (overlapped) and the
// child inherits the other. One instance, connected at once by us: nobody
// else can take the name's place. `message` for the link.
DWORD make_pipe(bool message, bool duplex, Owned &own, Owned &child)
{
    // Process 1234 at tick 50000 names its first pipe mdreader-script-1234-50000-1.
    const std::wstring name = L"\\\\.\\pipe\\mdreader-script-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                              + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++pipeCount);
    // In message mode one write arrives as one message, which the link uses; the output is a plain
    // byte stream.
    const DWORD mode = message ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
    own.handle = CreateNamedPipeW(name.c_str(),
                                  (duplex ? PIPE_ACCESS_DUPLEX : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED
                                      | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  mode | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
    if (own.handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    // Only the child's end is inheritable. The server end was created with null attributes, so it
    // stays in this process.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    child.handle = CreateFileW(name.c_str(), duplex ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE, 0, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    if (child.handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    // A client end opens in byte-read mode whatever mode the server end chose, so a message pipe
    // needs this call before it reads message by message.
    DWORD readMode = message ? PIPE_READMODE_MESSAGE : PIPE_READMODE_BYTE;
    if (!SetNamedPipeHandleState(child.handle, &readMode, nullptr, nullptr))
        return GetLastError();
    return 0;
}

// A read-only view's handle of `data` for the child: it may map the bytes,
// never change them (the memfd seals of the Linux runner).
DWORD input_section(const QByteArray &data, Owned &child)
{
    Owned section;
    // INVALID_HANDLE_VALUE backs the section with the paging file instead of a file on disk. Such
    // a section cannot have size zero, so `data` must not be empty; spawn_script_runner calls this
    // only when there is input.
    section.handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(data.size()), nullptr);
    if (!section.handle)
        return GetLastError();
    void *view = MapViewOfFile(section.handle, FILE_MAP_WRITE, 0, 0, size_t(data.size()));
    if (!view)
        return GetLastError();
    std::memcpy(view, data.constData(), size_t(data.size()));
    UnmapViewOfFile(view);
    // The child's handle is inheritable and carries read access alone. The writable original
    // closes when `section` goes out of scope, and the duplicate keeps the section alive.
    if (!DuplicateHandle(GetCurrentProcess(), section.handle, GetCurrentProcess(), &child.handle, FILE_MAP_READ, TRUE,
                         0))
        return GetLastError();
    return 0;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring &arg)
{
    // An empty argument must still be quoted, or it would vanish from the command line and shift
    // those after it.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        // Backslashes are held back, since how many to write depends on the character that follows
        // the run.
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // A run before a quote is doubled, plus one to escape the quote itself; elsewhere it stays
        // as it is. In a b\"c the single backslash becomes three: "a b\\\"c".
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// An inherited handle has the same value in the child as here, so its decimal number on the
// command line is enough for the child to use it.
std::wstring handle_number(HANDLE handle)
{
    return std::to_wstring(reinterpret_cast<uintptr_t>(handle));
}

// One process, a memory cap, no share of the desktop's state, and the end
// of every process in it when the last handle of the job closes.
DWORD make_job(Owned &job)
{
    job.handle = CreateJobObjectW(nullptr, nullptr);
    if (!job.handle)
        return GetLastError();
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS
                                              | JOB_OBJECT_LIMIT_PROCESS_MEMORY
                                              | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    // A process started from inside would join this same job and exceed the limit, so the script's
    // process cannot have running children.
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    // The cap counts all the memory the process commits, so it has to cover the interpreter's
    // limit, the script's stack and the slack together.
    limits.ProcessMemoryLimit = kScriptMemoryLimit + kScriptStackSize + kMemorySlack;
    if (!SetInformationJobObject(job.handle, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return GetLastError();
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui = {};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS
                             | JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS
                             | JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD
                             | JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
    // Wine keeps no UI limits; what it refuses leaves the others in force.
    SetInformationJobObject(job.handle, JobObjectBasicUIRestrictions, &ui, sizeof ui);
    return 0;
}

// This process's token without its privileges and at low integrity: what
// the script's process runs with. A low-integrity process cannot write to
// what is at the user's own (medium) level, which is almost every file and
// registry key the user has; the handles it inherits stay usable, as they
// were opened before.
DWORD low_integrity_token(Owned &token)
{
    Owned own;
    // The restricted token's handle gets the same access rights as this one. TOKEN_ADJUST_DEFAULT
    // is what lets the integrity level be set below, and TOKEN_ASSIGN_PRIMARY is needed to start a
    // process with it.
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT,
                          &own.handle))
        return GetLastError();
    // DISABLE_MAX_PRIVILEGE leaves only SeChangeNotifyPrivilege, which lets a process pass through
    // folders it may not list. No group is disabled and no restricting SID added, so what the user
    // may read is not narrowed here.
    if (!CreateRestrictedToken(own.handle, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &token.handle))
        return GetLastError();
    SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    if (!AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low))
        return GetLastError();
    TOKEN_MANDATORY_LABEL level = {};
    level.Label.Attributes = SE_GROUP_INTEGRITY;
    level.Label.Sid = low;
    const BOOL set = SetTokenInformation(token.handle, TokenIntegrityLevel, &level,
                                         sizeof level + GetLengthSid(low));
    // Read before FreeSid, which could overwrite the last error.
    const DWORD error = set ? 0 : GetLastError();
    FreeSid(low);
    return error;
}

} // namespace

QString system_error_text(DWORD error)
{
    // English is asked for whatever the user's language. If the system has no such text, the
    // length is 0 and the result falls back to the number. Inserts such as %1 are left as they
    // stand, as there are no arguments to fill them.
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512, nullptr);
    // System messages end in a full stop and a line break: "Access is denied." plus CR LF becomes
    // "Access is denied", ready to sit inside a longer sentence.
    QString out = QString::fromWCharArray(text, int(length)).trimmed();
    while (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("error %1").arg(error) : out;
}

QString exception_name(DWORD code)
{
    // Codes with the top two bits set have error severity in the NTSTATUS scheme; an exit status
    // such as 1 falls below them and gives an empty string.
    if (code < 0xC0000000u)
        return QString();
    const char *name = nullptr;
    switch (code) {
    case 0xC0000005u: name = "access violation"; break;
    case 0xC00000FDu: name = "stack overflow"; break;
    case 0xC0000017u: name = "no memory"; break;
    case 0xC0000094u: name = "integer division by zero"; break;
    case 0xC000001Du: name = "illegal instruction"; break;
    case 0xC0000409u: name = "stack buffer overrun"; break;
    default: break;
    }
    // toUpper also raises the prefix, so that is put back: 0xc0000005, then 0XC0000005, then
    // 0xC0000005.
    const QString number = QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    return name ? QStringLiteral("%1 (%2)").arg(number, QLatin1String(name)) : number;
}

QString script_runner_path()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QStringLiteral("/mdreader-script.exe");
    if (QFileInfo(beside).isFile())
        return beside;
    return QFileInfo(folder + QStringLiteral("/" MDREADER_RUNNER_FROM_BIN "/mdreader-script.exe")).absoluteFilePath();
}

DWORD spawn_script_runner(const ScriptRunRequest &request, SpawnedScript &spawned, QString &failedProgram)
{
    const QString program = script_runner_path();
    // Every early return below relies on these holders to close what exists so far. Closing the
    // job also ends a process already assigned to it.
    Owned ownLink, childLink, ownOutput, childOutput, input, stop, nul, job, token;
    DWORD error = make_pipe(true, true, ownLink, childLink);
    if (!error)
        error = make_pipe(false, false, ownOutput, childOutput);
    if (!error && !request.input.isEmpty())
        error = input_section(request.input, input);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Manual-reset and initially unset: once signalled it stays so, and the child sees the request
    // however late it looks.
    if (!error && !(stop.handle = CreateEventW(&inherit, TRUE, FALSE, nullptr)))
        error = GetLastError();
    if (!error
        && (nul.handle = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                     0, nullptr))
               == INVALID_HANDLE_VALUE)
        error = GetLastError();
    if (!error)
        error = make_job(job);
    if (!error)
        error = low_integrity_token(token);
    if (error)
        return error;

    // The link, stop and input handles are told to the child by number; stdin, stdout and stderr
    // reach it through the startup information instead.
    std::wstring line = quoted(QDir::toNativeSeparators(program).toStdWString()) + L" --entry " + quoted(request.entry.toStdWString())
                        + L" --size " + std::to_wstring(request.size) + L" --link " + handle_number(childLink.handle)
                        + L" --stop " + handle_number(stop.handle);
    if (input.handle) {
        line += L" --input " + handle_number(input.handle) + L" --input-size "
                + std::to_wstring(request.input.size());
    }
    for (const QString &folder : request.readable)
        line += L" --read " + quoted(folder.toStdWString());
    line += L" -- " + quoted(request.script.toStdWString());

    // The child inherits these handles and no others, although CreateProcessAsUserW is told to
    // inherit. Each must be inheritable as well as listed. The attribute list keeps a pointer to
    // this array, not a copy, so it must be complete before the update and unchanged until the
    // process is created.
    std::vector<HANDLE> inherited = {nul.handle, childOutput.handle, childLink.handle, stop.handle};
    if (input.handle)
        inherited.push_back(input.handle);
    SIZE_T size = 0;
    // This call is expected to fail; it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return GetLastError();
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        error = GetLastError();
        DeleteProcThreadAttributeList(attributes);
        return error;
    }
    STARTUPINFOEXW startup = {};
    // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT; otherwise
    // the handle list would not be read.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.handle;
    startup.StartupInfo.hStdOutput = childOutput.handle;
    startup.StartupInfo.hStdError = childOutput.handle;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started = {};
    // Suspended until it is in its job: it runs nothing outside it.
    const std::wstring path = QDir::toNativeSeparators(program).toStdWString();
    // The command line is passed as a writable buffer because the call may modify it. A token that
    // is a restricted form of the caller's own needs no special privilege here. The null
    // environment and folder mean the child takes this process's.
    const BOOL created = CreateProcessAsUserW(token.handle, path.c_str(), &line[0], nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT
                                            | CREATE_UNICODE_ENVIRONMENT,
                                        nullptr, nullptr, &startup.StartupInfo, &started);
    // Taken before the attribute list is deleted, which could overwrite it.
    error = created ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        failedProgram = program;
        return error;
    }
    // If it cannot join the job it is ended while still suspended, so none of its code has run.
    // `failedProgram` stays unset, since the program itself could be started.
    if (!AssignProcessToJobObject(job.handle, started.hProcess)) {
        error = GetLastError();
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return error;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    // On success the C runtime descriptor owns the handle, and closing the descriptor closes it.
    // ownLink is therefore released only after the check; until then the holder must still close
    // it.
    const int linkFd = _open_osfhandle(reinterpret_cast<intptr_t>(ownLink.handle), _O_RDWR | _O_BINARY);
    // _open_osfhandle reports through errno, not GetLastError, so a fixed code is returned. The
    // process is already running here and has to be ended.
    if (linkFd < 0) {
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hProcess);
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    ownLink.release();
    // Holders not released here close on return, among them this process's copies of the child's
    // pipe ends. If the output's copy stayed open, reading it would not end when the child exits.
    spawned.process = started.hProcess;
    spawned.job = job.release();
    spawned.stop = stop.release();
    spawned.link = linkFd;
    spawned.output = ownOutput.release();
    return 0;
}
