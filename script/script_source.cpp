#include "script/script_source.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ScriptHost", text);
}

bool starts_with(const QByteArray &bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < int(prefix.size()))
        return false;
    int i = 0;
    for (unsigned char c : prefix) {
        if (static_cast<unsigned char>(bytes[i++]) != c)
            return false;
    }
    return true;
}

QByteArray utf16_to_utf8(const QByteArray &bytes, bool bigEndian)
{
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        const quint16 unit = bigEndian ? qFromBigEndian<quint16>(raw + 2 * i) : qFromLittleEndian<quint16>(raw + 2 * i);
        text[i] = QChar(unit);
    }
    return text.toUtf8();
}

// Compiles the file named by argument 2 and pushes its closure; argument 3,
// when given, says whether errors are printed.
SQInteger compile_argument(HSQUIRRELVM v, SQBool *printerror)
{
    const SQChar *path = nullptr;
    *printerror = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, printerror);
    const QString error = compile_script_file(v, QString::fromUtf8(path), *printerror);
    if (!error.isEmpty())
        return sq_throwerror(v, error.toUtf8().constData());
    return 1;
}

SQInteger load_file(HSQUIRRELVM v)
{
    SQBool printerror;
    return compile_argument(v, &printerror);
}

SQInteger do_file(HSQUIRRELVM v)
{
    SQBool printerror;
    if (SQ_FAILED(compile_argument(v, &printerror)))
        return SQ_ERROR;
    // The caller's `this` is the loaded code's too.
    sq_push(v, 1);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, printerror)))
        return SQ_ERROR;
    return 1;
}

void register_function(HSQUIRRELVM v, const char *name, SQFUNCTION function, const char *typemask)
{
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    sq_setparamscheck(v, -2, typemask);
    sq_setnativeclosurename(v, -1, name);
    sq_newslot(v, -3, SQFalse);
}

} // namespace

ScriptSource decode_script_source(const QByteArray &bytes)
{
    ScriptSource source;
    // The tag that opens Squirrel's serialised closures.
    if (starts_with(bytes, {0xFA, 0xFA})) {
        source.error = tr("it is precompiled Squirrel bytecode; only source text is accepted");
    } else if (starts_with(bytes, {0xFF, 0xFE}) || starts_with(bytes, {0xFE, 0xFF})) {
        if (bytes.size() % 2 != 0)
            source.error = tr("it is not valid UTF-16: its length is odd");
        else
            source.text = utf16_to_utf8(bytes.mid(2), static_cast<unsigned char>(bytes[0]) == 0xFE);
    } else if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) {
        source.text = bytes.mid(3);
    } else {
        source.text = bytes;
    }
    // The compiler would take a NUL for the end and drop the rest unseen.
    if (source.error.isEmpty() && source.text.contains('\0')) {
        source.text.clear();
        source.error = tr("it contains NUL characters, which source text does not");
    }
    return source;
}

ScriptSource read_script_source(const QString &path)
{
    ScriptSource source;
    // Not blocking: a FIFO in the script's place must not hang the run.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        source.error = QString::fromLocal8Bit(strerror(errno));
        return source;
    }
    struct stat info = {};
    QFile file;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        source.error = tr("it is not a regular file");
    } else if (info.st_size > kMaxScriptFileSize) {
        source.error = tr("it is larger than %1 MiB").arg(kMaxScriptFileSize >> 20);
    } else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        source.error = file.errorString();
    } else {
        // One byte more than allowed shows a file that grew since fstat.
        const QByteArray bytes = file.read(kMaxScriptFileSize + 1);
        if (file.error() != QFileDevice::NoError)
            source.error = file.errorString();
        else if (bytes.size() > kMaxScriptFileSize)
            source.error = tr("it is larger than %1 MiB").arg(kMaxScriptFileSize >> 20);
        else
            source = decode_script_source(bytes);
    }
    file.close();
    ::close(fd);
    return source;
}

QString compile_script_file(HSQUIRRELVM v, const QString &path, bool printerror)
{
    const ScriptSource source = read_script_source(path);
    if (!source.error.isEmpty()) {
        const QString reason = tr("Cannot load the script %1: %2.").arg(path, source.error);
        if (printerror) {
            if (SQPRINTFUNCTION print = sq_geterrorfunc(v))
                print(v, "%s\n", reason.toUtf8().constData());
        }
        return reason;
    }
    const QByteArray name = path.toUtf8();
    if (SQ_FAILED(sq_compilebuffer(v, source.text.constData(), source.text.size(), name.constData(),
                                   printerror ? SQTrue : SQFalse))) {
        const SQChar *error = nullptr;
        sq_getlasterror(v);
        if (SQ_FAILED(sq_getstring(v, -1, &error)))
            error = "compile error";
        const QString reason = QString::fromUtf8(error);
        sq_pop(v, 1);
        return reason;
    }
    return QString();
}

void register_script_loaders(HSQUIRRELVM v)
{
    register_function(v, "loadfile", load_file, ".sb");
    register_function(v, "dofile", do_file, ".sb");
}
