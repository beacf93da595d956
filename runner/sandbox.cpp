/*
 * Confines the calling process in layers: resource limits, the no-new-privileges flag, Landlock
 * rules for files, and a seccomp filter for system calls. enter_sandbox() applies them in that
 * order, and a layer that fails adds a line to the returned list while the later ones are still
 * tried. Landlock and seccomp bind the calling thread and the threads it starts afterwards, so the
 * call has to come before the script's thread is created. None of it can be undone within the
 * process.
 */
#include "runner/sandbox.h"

#include <seccomp.h>

#include <linux/landlock.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The file-system rights each Landlock ABI knows; every one is handled, so
// that none is granted by being unknown to the rule set.
uint64_t handled_fs_rights(long abi)
{
    // The rights of ABI 1. Each later step only adds: ABI 3 gives this set plus refer and bit 14,
    // and ABI 4 adds nothing here because its news is network rights. A bit the running kernel
    // does not know would make it reject the rule set, hence the tests on abi.
    uint64_t rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE
        | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE
        | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG
        | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK
        | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    // Rights of later ABIs than this build's kernel header knows.
    if (abi >= 3)
        rights |= 1ull << 14; // truncate
    if (abi >= 5)
        rights |= 1ull << 15; // ioctl on devices
    return rights;
}

// Landlock attributes as the newest kernel header of this build knows them;
// older kernels get the prefix they know (its size is passed).
struct RulesetAttr {
    // The order and width of these fields are the kernel's binary interface; new ones may only go
    // at the end.
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
    uint64_t scoped;
};

bool enter_landlock(const std::vector<std::string> &readable, std::string &why)
{
    // With this flag and no attributes the call makes no rule set but returns the ABI version, or
    // -1 with errno set.
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        why = errno == EOPNOTSUPP ? "Landlock is turned off in this kernel" : "this kernel has no Landlock";
        return false;
    }
    RulesetAttr attr = {};
    attr.handled_access_fs = handled_fs_rights(abi);
    // The size tells the kernel how many fields to read: 8 bytes up to ABI 3, 16 for ABI 4 and 5,
    // 24 from ABI 6.
    size_t attrSize = sizeof attr.handled_access_fs;
    if (abi >= 4) {
        // No TCP at all.
        attr.handled_access_net = 1ull << 0 | 1ull << 1; // bind, connect
        attrSize = sizeof attr.handled_access_fs + sizeof attr.handled_access_net;
    }
    if (abi >= 6) {
        // No signal to, and no abstract socket of, a process outside.
        attr.scoped = 1ull << 0 | 1ull << 1;
        attrSize = sizeof attr;
    }
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0));
    if (ruleset < 0) {
        why = "its rule set could not be made";
        return false;
    }
    // What is handled but granted by no rule is denied, so these two rights, beneath the listed
    // folders, are all the file access left.
    const uint64_t read = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    for (const std::string &folder : readable) {
        const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0)
            continue; // nothing there to read
        landlock_path_beneath_attr rule = {};
        rule.allowed_access = read;
        rule.parent_fd = fd;
        // A rule that cannot be added leaves its folder unreadable, so the result is not needed.
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
        ::close(fd);
    }
    // An unprivileged process may do this only with no-new-privileges set, which enter_sandbox()
    // does first.
    const bool entered = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    if (!entered)
        why = "its rules could not be entered";
    return entered;
}

// The system calls a mapper script never needs, refused with EPERM (ENOSYS
// for clone3, so that the C library falls back to clone, which is checked).
bool enter_seccomp(std::string &why)
{
    // Calls without a matching rule are allowed, so a call has to be named below to be refused.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) {
        why = "its filter could not be made";
        return false;
    }
    // The refused call returns an error to its caller; the process is not killed.
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    static const int refused[] = {
        SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
        SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
        SCMP_SYS(vfork), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
        SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(unshare),
        SCMP_SYS(setns), SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(bpf),
        SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter),
        SCMP_SYS(io_uring_register), SCMP_SYS(creat), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(mkdir),
        SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(rename),
        SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
        SCMP_SYS(symlinkat), SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown),
        SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(truncate), SCMP_SYS(ftruncate),
        SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(utimensat), SCMP_SYS(futimesat), SCMP_SYS(setxattr),
        SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SCMP_SYS(removexattr), SCMP_SYS(lremovexattr),
        SCMP_SYS(fremovexattr), SCMP_SYS(memfd_create), SCMP_SYS(open_by_handle_at), SCMP_SYS(openat2),
        SCMP_SYS(fanotify_init), SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1), SCMP_SYS(kexec_load),
        SCMP_SYS(init_module), SCMP_SYS(finit_module), SCMP_SYS(setuid), SCMP_SYS(setgid),
        SCMP_SYS(setpgid), SCMP_SYS(setsid), SCMP_SYS(fallocate), SCMP_SYS(sync_file_range),
        SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal), SCMP_SYS(kill),
        SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo),
    };
    // After the first failure the remaining rules are skipped and the filter is not loaded at all.
    bool ok = true;
    for (int call : refused)
        ok = ok && seccomp_rule_add(filter, refuse, call, 0) == 0;
    // clone3 takes its flags in a struct in memory, which a seccomp filter cannot read; clone has
    // them in a register.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Threads of its own, no new process.
    ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    // Signals to itself only (abort() raises one).
    const pid_t self = getpid();
    // The process id is fixed in the filter when it is built, and compared with the first argument
    // of tgkill.
    ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_NE, scmp_datum_t(self))) == 0;
    // tkill names only a thread, so there is no process id to compare.
    ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(tkill), 0) == 0;
    // Files open for reading only.
    for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND}) {
        // Rules for one call add up, so one matching flag is enough to refuse it. O_WRONLY |
        // O_CREAT meets two of them; O_RDONLY is 0 and meets none.
        ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(open), 1,
                                    SCMP_A1(SCMP_CMP_MASKED_EQ, scmp_datum_t(flag), scmp_datum_t(flag))) == 0;
        // The same test on the third argument, because openat takes a directory descriptor first.
        ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(openat), 1,
                                    SCMP_A2(SCMP_CMP_MASKED_EQ, scmp_datum_t(flag), scmp_datum_t(flag))) == 0;
    }
    if (!ok)
        why = "its filter could not be made";
    else if (seccomp_load(filter) != 0) {
        why = "this kernel does not take seccomp filters";
        ok = false;
    }
    // Frees only the library's copy; a loaded filter stays in force in the kernel.
    seccomp_release(filter);
    return ok;
}

// The address space the process holds now.
unsigned long long address_space_used()
{
    // The first number in statm is the total size in pages: 2000 pages of 4096 bytes make 8192000
    // bytes. If it cannot be read the result is 0.
    unsigned long long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

// Sets the soft and hard limit to the same value and never raises either. With soft 100, hard 500
// and value 300, both end at 100. Lowering the hard limit too keeps an unprivileged process from
// raising the soft one again.
void lower_limit(int resource, rlim_t value)
{
    rlimit limit = {};
    if (getrlimit(resource, &limit) != 0)
        return;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value)
        value = limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < value)
        value = limit.rlim_cur;
    limit.rlim_cur = value;
    limit.rlim_max = value;
    setrlimit(resource, &limit);
}

} // namespace

std::vector<std::string> enter_sandbox(const SandboxRules &rules)
{
    std::vector<std::string> lines;
    // A crash leaves no core file in someone's folder; no file grows.
    lower_limit(RLIMIT_CORE, 0);
    lower_limit(RLIMIT_FSIZE, 0);
    // Writing past the size limit raises this signal, which would end the process; ignored, the
    // write fails with EFBIG. Pipes and sockets are not subject to the limit, so output and the
    // link go on working.
    std::signal(SIGXFSZ, SIG_IGN);
    // The allowance comes on top of what is already mapped; 0 means no cap. This has to precede
    // Landlock, which would deny reading /proc/self/statm unless a listed folder covers it.
    if (rules.addressSpace)
        lower_limit(RLIMIT_AS, address_space_used() + rules.addressSpace);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        lines.push_back("The script runs without the no-new-privileges flag: the kernel refused it.");
    // Shared by both steps: Landlock's reason is already copied into lines before seccomp can
    // overwrite it.
    std::string why;
    const bool landlock = enter_landlock(rules.readable, why);
    if (!landlock)
        lines.push_back("The script may read any file you can read: " + why + ".");
    const bool seccomp = enter_seccomp(why);
    if (!seccomp) {
        // With Landlock in force writing to files is still denied, so only the loss of both layers
        // is reported as a risk to files.
        lines.push_back(landlock ? "The script runs without a system-call filter: " + why + "."
                                 : "The script may change files you can write: " + why
                                       + " and Landlock is missing.");
    }
    return lines;
}
