// A ROM dump's size and verdict over all the evidence, through the
// mdreader-sim mount: the header's size, its checksum over each length, the
// database's lengths and CRC-32s, and what the bus shows past the data. The
// verdict covers every byte of the file, or names the stretch nothing
// vouches for.

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/sim_mount.h"

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

// A synthetic cartridge of `real` bytes whose header claims `claimed` and
// whose checksum is right over the `real` bytes.
QByteArray cartridge(uint32_t real, uint32_t claimed)
{
    QByteArray rom = claiming_size(with_serial(rom_of("plain:4M").left(int(real)), "GM T-77001 -00"), claimed);
    const std::vector<uint8_t> bytes(rom.begin(), rom.end());
    const uint16_t sum = sim::header_checksum(bytes);
    rom[0x18E] = char(sum >> 8);
    rom[0x18F] = char(sum);
    return rom;
}

struct EvidenceCase {
    const char *name;
    uint32_t real;
    uint32_t claimed;
    uint32_t datPrefix;     // a DAT entry for the serial with the CRC-32 of this many bytes; 0: none
    QStringList options;
    int exitCode;
    uint32_t dumped;
    const char *line;       // the plan's line, or null
    const char *verdict;    // the start of the verdict line
    const char *unvouched;  // the stretch the verdict names, or null
};

void PrintTo(const EvidenceCase &c, std::ostream *out)
{
    *out << c.name;
}

const EvidenceCase kCases[] = {
    {"a database prefix against a checksum right over more", 1 * MiB, 1 * MiB, 512 * KiB, {}, 0, 1 * MiB,
     "The database knows the first 512 KiB as Half (USA), but the header checksum is right over 1 MiB, which it "
     "does not list for this cartridge: the dump keeps 1 MiB.",
     "Verdict: consistent", nullptr},
    {"a header that claims 32 MiB of a 1 MiB cartridge", 1 * MiB, 32 * MiB, 0, {}, 0, 1 * MiB,
     "The header says 32 MiB, but from 0x100000 on the cartridge reads as an empty bus or a mirror of what comes "
     "before, and the header checksum is right over 1 MiB: the dump keeps 1 MiB.",
     "Verdict: consistent", nullptr},
    {"32 MiB forced on a 1 MiB cartridge", 1 * MiB, 32 * MiB, 0, {QStringLiteral("--rom-size"),
     QStringLiteral("32 MiB")}, 0, 32 * MiB, nullptr, "Verdict: unverified", "0x100000 to 0x1FFFFFF"},
    {"5 MiB forced on a 512 KiB cartridge", 512 * KiB, 512 * KiB, 0, {QStringLiteral("--rom-size"),
     QStringLiteral("40 Mbit")}, 0, 5 * MiB, nullptr, "Verdict: unverified", "0x80000 to 0x4FFFFF"},
    {"the same with --fail-unverified", 512 * KiB, 512 * KiB, 0, {QStringLiteral("--rom-size"),
     QStringLiteral("40 Mbit"), QStringLiteral("--fail-unverified")}, 1, 5 * MiB, nullptr, "Verdict: unverified",
     "0x80000 to 0x4FFFFF"},
};

class SizeEvidence : public SimMountTest, public ::testing::WithParamInterface<EvidenceCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    QTemporaryDir work;
};

TEST_P(SizeEvidence, SizeAndVerdictCoverTheFile)
{
    const EvidenceCase &c = GetParam();
    const QByteArray rom = cartridge(c.real, c.claimed);
    const QString romFile = work.filePath(QStringLiteral("cart.bin"));
    write_file(romFile, rom);
    QStringList arguments{QStringLiteral("--reader")};
    mount({"--cart", romFile.toStdString()});
    if (IsSkipped() || HasFatalFailure())
        return;
    arguments << QString::fromStdString(dir);
    if (c.datPrefix) {
        write_file(work.filePath(QStringLiteral("half.dat")),
                   dat_entry(QStringLiteral("Half (USA)"), "T-77001", c.datPrefix, crc_of(rom, c.datPrefix)));
        arguments << QStringLiteral("--dat") << work.filePath(QStringLiteral("half.dat"));
    }
    const QString out = work.filePath(QStringLiteral("dump.md"));
    arguments << QStringLiteral("dump-rom") << QStringLiteral("-o") << out << c.options;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    const CliRun result = run_cli(arguments, environment, work.path(), 120000);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out.toStdString() << result.err.toStdString();
    const QByteArray dumped = read_file(out);
    EXPECT_EQ(uint32_t(dumped.size()), c.dumped) << result.out.toStdString();
    EXPECT_TRUE(dumped.left(int(c.real)) == rom.left(int(c.dumped)));
    if (c.line) {
        EXPECT_TRUE(result.out.contains(QLatin1String(c.line))) << result.out.toStdString();
    }
    const QStringList verdicts = result.outLines().filter(QStringLiteral("Verdict: "));
    ASSERT_EQ(verdicts.size(), 1) << result.out.toStdString();
    EXPECT_TRUE(verdicts.first().startsWith(QLatin1String(c.verdict))) << verdicts.first().toStdString();
    if (c.unvouched) {
        EXPECT_TRUE(verdicts.first().contains(QStringLiteral("nothing vouches for %1").arg(QLatin1String(c.unvouched))))
            << verdicts.first().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SizeEvidence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EvidenceCase> &info) { return case_name(info.param.name); });

} // namespace
