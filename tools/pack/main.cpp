// kestrune-pack: builds update packages from a manifest and reads them back.
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#include "pack_manifest.h"
#include "package_inspect.h"
#include "package_sign.h"
#include "package_writer.h"
#include "platform/program_version.h"
#include "platform/file_system.h"

namespace {

// Where a user of this system finds the manifest's keys explained and an example.
#ifdef _WIN32
constexpr const char* ManifestDocumentation =
    "  An example: the demo's manifest, examples\\demo\\demo.manifest in the folder\n"
    "  of the programs.\n";
#else
// Goes into the usage text through its one %s, at the end of the manifest part, so each variant
// needs the same two-space indent and a newline at its end.
constexpr const char* ManifestDocumentation =
    "  Each key's meaning: the README, \"Package manifest\" (installed as\n"
    "  /usr/share/doc/kestrune/README.md); an example: the demo's manifest,\n"
    "  /usr/share/doc/kestrune/examples/demo/demo.manifest.\n";
#endif

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong, so that error text never mixes with a command's regular output.
void PrintUsage(std::FILE* out)
{
    // The whole text is one printf format whose only conversion is the %s for
    // ManifestDocumentation. A literal percent sign added anywhere in it has to be written as %%.
    std::fprintf(out,
                 "Usage: kestrune-pack build MANIFEST -o OUT.bin\n"
                 "  or:  kestrune-pack inspect FILE [-p KEY.pub ...]\n"
                 "  or:  kestrune-pack sign FILE -s KEY.key [-t COMMENT] [--password-file FILE]\n"
                 "  or:  kestrune-pack --help | --version\n"
                 "\n"
                 "Builds update packages from a manifest, signs them and reads them back.\n"
                 "\n"
                 "Commands:\n"
                 "  build      writes the package described by MANIFEST (below)\n"
                 "  inspect    prints a package's header, table and images, its signature\n"
                 "             FILE.minisig (signed or not, the key id, whether it matches) and\n"
                 "             the first rule it breaks. The signature is checked with the keys\n"
                 "             in <program folder>/trusted-keys/ and those given with -p\n"
                 "  sign       writes FILE.minisig, a prehashed minisign signature of FILE made\n"
                 "             with the minisign secret key KEY.key (as minisign -S -m FILE does)\n"
                 "\n"
                 "Options:\n"
                 "  -p KEY.pub a minisign public key to check the signature with (inspect)\n"
                 "  -s KEY.key the minisign secret key to sign with (sign)\n"
                 "  -t COMMENT the trusted comment (sign; default timestamp:<time> file:<name> hashed)\n"
                 "  --password-file FILE\n"
                 "             read an encrypted key's password from FILE instead of the terminal\n"
                 "  --help     this text\n"
                 "  --version  the version and the package key of this build\n"
                 "\n"
                 "Manifest:\n"
                 "  One [package] section, then one [target] section per table row (1 to 20,\n"
                 "  in table order). Lines are \"key = value\"; blank lines and lines starting\n"
                 "  with # or ; are skipped; numbers are decimal or hexadecimal after 0x; image\n"
                 "  files are relative to the manifest's folder. Every error names the line.\n"
                 "  [package]  title; format, class, model_code, model_name, revision (8\n"
                 "             characters each); info_slots (0-255, default 20); connect_baud\n"
                 "             (0-4, default 0); link_flags (bit 0 RS-232C, bit 1 Ethernet, bit\n"
                 "             2 IEEE1394; default 0x3); mw, bp, pv (on or off, default off);\n"
                 "             line_end (lf or crlf, default lf); tool, key and image_count\n"
                 "             only to build deliberately wrong packages\n"
                 "  [target]   id (1-20), version (01.23) and image are needed; start (default\n"
                 "             0), end (start + image length - 1), area (image length),\n"
                 "             check_end (end), check (kind 1-7, default 1), check_value\n"
                 "             (computed from the image), name (8 characters), label (20),\n"
                 "             route (up to eight pairs of hex digits, 0102), max_baud (0-4,\n"
                 "             default 4), link_mask (bit 0 RS-232C, bit 1 Ethernet frames, bit\n"
                 "             2 network module bootloader; default 0x03), image_kind (1\n"
                 "             bootloader, 2 image with cne, 3 image; default 0)\n"
                 "%s"
                 "\n"
                 "Exit status:\n"
                 "  0          written; inspect: the package loads and its images match\n"
                 "             their check values\n"
                 "  1          a bad manifest, a broken package or a write failure; inspect:\n"
                 "             with any key known, a package the loader would refuse for its signature\n"
                 "  2          wrong arguments\n",
                 ManifestDocumentation);
}

// Reads and completes the manifest before it touches the disk, so a bad manifest creates no output
// at all. Returns main's exit status: 0 once the package is in place, 1 with a message on stderr
// for any failure.
int Build(const std::string& manifestPath, const std::string& outPath)
{
    PackManifest manifest;
    std::string error;
    // The order matters: CompleteTargets measures the images of the targets that ReadPackManifest
    // has just filled in. The || stops at the first failure, so error holds the message of the
    // step that failed.
    if (!ReadPackManifest(manifestPath, manifest, error) || !CompleteTargets(manifest, error)) {
        std::fprintf(stderr, "kestrune-pack: %s\n", error.c_str());
        return 1;
    }
    // Taken only after CompleteTargets, because the rows need the derived ends, areas and check
    // values.
    PackLayout layout = ManifestLayout(manifest);

    // Written beside the output and renamed at the end, so a failure leaves no half package.
    std::string temporary = outPath + ".part";
    // Binary mode keeps the header's line ends as the manifest chose them; text mode on Windows
    // would turn each \n into \r\n and shift every image behind it.
    std::FILE* out = OpenFile(temporary, "wb");
    if (!out) {
        std::fprintf(stderr, "kestrune-pack: cannot create %s\n", temporary.c_str());
        return 1;
    }
    std::string header = PackageHeaderText(layout);
    // A short write counts as a failure, and ok then keeps the loop below from appending any
    // image.
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    // Images follow the header back to back in table order, with nothing between them. The first
    // one that fails ends the loop.
    for (std::size_t i = 0; ok && i < layout.rows.size(); ++i) ok = AppendFile(out, layout.rows[i].imagePath) == 1;
    // The file is closed whatever happened before. fclose also flushes the buffered rest, so a
    // full disk may show up only here; the check has to come before the rename.
    if (std::fclose(out) != 0) ok = false;
    // After a failed write the || skips the move, so a package already at outPath is not replaced
    // by a partial one.
    if (!ok || MoveIntoPlace(temporary, outPath) != 0) {
        // Reached after a failed write and after a failed move alike; either way the .part file is
        // not wanted any more.
        std::remove(temporary.c_str());
        std::fprintf(stderr, "kestrune-pack: cannot write %s\n", outPath.c_str());
        return 1;
    }
    // Counts the rows really written, which differs from the count in the header when the manifest
    // sets image_count.
    std::printf("%s: %zu images\n", outPath.c_str(), layout.rows.size());
    return 0;
}

}  // namespace

// Each command is tried in turn and returns its own status. Arguments that fit none of them, or a
// command whose options do not parse, fall through to the usage text and status 2.
int main(int argc, char** argv)
{
    // Further arguments after --help are ignored, while --version below must stand alone.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VersionText("kestrune-pack").c_str(), stdout);
        return 0;
    }
    // With exactly five arguments, program name included, -o may come after the manifest (build M
    // -o OUT) or before it, as the next test allows (build -o OUT M).
    if (argc == 5 && std::strcmp(argv[1], "build") == 0 && std::strcmp(argv[3], "-o") == 0)
        return Build(argv[2], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "build") == 0 && std::strcmp(argv[2], "-o") == 0)
        return Build(argv[4], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "inspect") == 0) {
        std::vector<std::string> keys;
        bool ok = true;
        // Options come in pairs from argv[3] on. With "inspect FILE -p A -p B" argc is 7 and i
        // takes 3 and 5; a lone -p at the end has i + 1 == argc and clears ok.
        for (int i = 3; i < argc && ok; i += 2) {
            ok = std::strcmp(argv[i], "-p") == 0 && i + 1 < argc;
            if (ok) keys.push_back(argv[i + 1]);
        }
        if (ok) return InspectPackage(argv[2], stdout, keys);
    }
    if (argc >= 3 && std::strcmp(argv[1], "sign") == 0) {
        SignRequest request;
        request.packagePath = argv[2];
        bool ok = true;
        for (int i = 3; i < argc && ok; i += 2) {
            ok = i + 1 < argc;
            // Leaves before argv[i + 1] is read: for "sign FILE -s" that is argv[4], the null
            // pointer that ends argv, and a std::string must not be assigned from it.
            if (!ok) break;
            // An option given twice keeps its last value. Those left out stay empty, which for the
            // password file and the comment selects the defaults described at SignRequest.
            if (std::strcmp(argv[i], "-s") == 0)
                request.secretKeyPath = argv[i + 1];
            else if (std::strcmp(argv[i], "-t") == 0)
                request.trustedComment = argv[i + 1];
            else if (std::strcmp(argv[i], "--password-file") == 0)
                request.passwordFile = argv[i + 1];
            else
                ok = false;
        }
        // The secret key is the one option that sign cannot do without.
        if (ok && !request.secretKeyPath.empty()) return SignPackage(request);
    }
    PrintUsage(stderr);
    // Separate from 1, so a script can tell a wrong command line from a command that ran and
    // failed.
    return 2;
}
