// vidmaro-sign: makes the key pair of the update server and writes the signed release manifest.
//
//   vidmaro-sign keygen SECRET_KEY_FILE
//       writes the secret key (readable by its owner only) and prints the public key for the
//       build setting VIDMARO_UPDATE_PUBLIC_KEY
//   vidmaro-sign manifest [--date TEXT] [--note TEXT] [--out FILE] SECRET_KEY_FILE VERSION FILE...
//       writes the manifest (default "vidmaro.txt" in the current folder) naming VERSION and each
//       FILE by its name without folders, its size and SHA-256, and its signature FILE.sig
//   vidmaro-sign check PUBLIC_KEY MANIFEST
//       checks the manifest's signature and that every file it names, looked up beside the
//       manifest, has the size and SHA-256 it gives
//
// Keys are written as hex digits; a signature file holds the 64 bytes of the Ed25519 signature.
// The manifest's format is described in src/update/Manifest.h; the program reads it there.
// Exit status: 0 done, 1 a file or key failed, 2 bad usage.

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The manifest's first line; check accepts a file only when its first line is exactly this text.
const char *const kHeader = "vidmaro-manifest 1";

bool readFile(const std::string &path, Bytes &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end sets eof and fail, which are normal here; only bad counts as a read error.
    return !in.bad();
}

bool writeFile(const std::string &path, const unsigned char *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    out.close();
    // Closing first flushes the stream, so a write error that shows only on the flush is reported
    // too.
    return bool(out);
}

std::string toHex(const unsigned char *data, size_t size)
{
    // One extra byte holds the terminating NUL that sodium_bin2hex writes; it is dropped
    // afterwards, so 32 bytes give 64 lower-case hex digits.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

bool fromHex(std::string text, Bytes &out, size_t expected)
{
    // Trailing blanks and line breaks are stripped, so a key file ending in the line break keygen
    // writes is accepted.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    out.assign(expected, 0);
    size_t length = 0;
    // Only text that decodes to exactly expected bytes is accepted: 64 for a secret key, 32 for a
    // public key.
    return sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr) == 0 &&
           length == expected;
}

bool readSecretKey(const std::string &path, Bytes &sk)
{
    Bytes text;
    return readFile(path, text) &&
           fromHex(std::string(text.begin(), text.end()), sk, crypto_sign_SECRETKEYBYTES);
}

// Size and SHA-256 of a file, read in pieces so large programs need little memory.
bool hashFile(const std::string &path, unsigned long long &size,
              unsigned char (&hash)[crypto_hash_sha256_BYTES])
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 16);
    size = 0;
    // The last read falls short and sets fail, but gcount still holds its bytes, so they are
    // hashed and counted; an empty file gives size 0 and the hash of no bytes.
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = in.gcount();
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(buffer.data()),
                                  static_cast<unsigned long long>(got));
        size += static_cast<unsigned long long>(got);
    }
    if (in.bad())
        return false;
    crypto_hash_sha256_final(&state, hash);
    return true;
}

std::string baseName(const std::string &path)
{
    // Only "/" separates folders, so a name with "\" keeps it and is then refused by plainName.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    // The folder keeps its trailing slash so a name can be appended directly; no slash gives an
    // empty folder, meaning the current one.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The program takes only names without folders, blanks or control characters.
bool plainName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const unsigned char c : name)
        if (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// Digits parted by dots, as the program compares them.
bool versionText(const std::string &version)
{
    // "1.2" passes, while "", ".1", "1." and "1..2" fail; this check sets no limit on the number
    // of digits or parts.
    if (version.empty() || version.front() == '.' || version.back() == '.' ||
        version.find("..") != std::string::npos)
        return false;
    for (const char c : version)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
            return false;
    return true;
}

// Date and note go on one line each.
bool oneLine(const std::string &text)
{
    // Tab and newline are control characters too, so a note with a line break, which would start
    // another manifest line, is refused.
    for (const unsigned char c : text)
        if (c < ' ' || c == 0x7f)
            return false;
    return true;
}

int usage()
{
    std::cerr
        << "usage: vidmaro-sign keygen SECRET_KEY_FILE\n"
           "       vidmaro-sign manifest [--date TEXT] [--note TEXT] [--out FILE] SECRET_KEY_FILE VERSION "
           "FILE...\n"
           "       vidmaro-sign check PUBLIC_KEY_HEX MANIFEST\n";
    return 2;
}

int keygen(const std::string &secretPath)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const std::string hex = toHex(sk, sizeof sk) + "\n";
    // With umask 077 the key file is created readable and writable by its owner only; the previous
    // mask is restored afterwards.
    const mode_t previous = umask(077);
    const bool written =
        writeFile(secretPath, reinterpret_cast<const unsigned char *>(hex.data()), hex.size());
    umask(previous);
    // The secret key is wiped from the stack whether or not it was written.
    sodium_memzero(sk, sizeof sk);
    if (!written) {
        std::cerr << "cannot write " << secretPath << "\n";
        return 1;
    }
    std::cout << toHex(pk, sizeof pk) << "\n";
    return 0;
}

int manifest(int argc, char **argv)
{
    std::string date, note, out = "vidmaro.txt";
    bool dateGiven = false;
    int i = 0;
    // Options are taken in pairs while the argument starts with "--" and has a value after it; an
    // unknown option stops with usage.
    for (; i + 1 < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2) {
        const std::string option = argv[i];
        if (option == "--date") {
            date = argv[i + 1];
            dateGiven = true;
        } else if (option == "--note") {
            note = argv[i + 1];
        } else if (option == "--out") {
            out = argv[i + 1];
        } else {
            return usage();
        }
    }
    // After the options, at least three arguments must remain: key file, version and one file.
    if (argc - i < 3)
        return usage();
    const std::string secretPath = argv[i];
    const std::string version = argv[i + 1];
    if (!versionText(version)) {
        std::cerr << "not a version (digits parted by dots): " << version << "\n";
        return 2;
    }
    if (!dateGiven) {
        const std::time_t now = std::time(nullptr);
        char text[16];
        // The default date is day, month and two-digit year, such as "08.09.19".
        std::strftime(text, sizeof text, "%d.%m.%y", std::localtime(&now));
        date = text;
    }
    if (!oneLine(date) || !oneLine(note)) {
        std::cerr << "date and note must be one line each\n";
        return 2;
    }

    std::ostringstream text;
    text << kHeader << "\nversion " << version << "\n";
    // An empty date or note gives no line at all.
    if (!date.empty())
        text << "date " << date << "\n";
    if (!note.empty())
        text << "note " << note << "\n";
    std::set<std::string> names;
    for (int f = i + 2; f < argc; ++f) {
        const std::string name = baseName(argv[f]);
        if (!plainName(name)) {
            std::cerr << "not a plain file name (no blanks or control characters): " << argv[f] << "\n";
            return 1;
        }
        // Two paths with the same base name from different folders would give two lines for one
        // name, so the second is refused.
        if (!names.insert(name).second) {
            std::cerr << "file named twice: " << name << "\n";
            return 1;
        }
        unsigned long long size = 0;
        unsigned char hash[crypto_hash_sha256_BYTES];
        if (!hashFile(argv[f], size, hash)) {
            std::cerr << "cannot read " << argv[f] << "\n";
            return 1;
        }
        // Each file line reads "file NAME SIZE HEX", the hash as 64 lower-case digits.
        text << "file " << name << ' ' << size << ' ' << toHex(hash, sizeof hash) << "\n";
    }

    // The secret key is read only after every file hashed, and it is wiped right after signing.
    Bytes sk;
    if (!readSecretKey(secretPath, sk)) {
        std::cerr << "no secret key in " << secretPath << "\n";
        return 1;
    }
    const std::string content = text.str();
    unsigned char sig[crypto_sign_BYTES];
    // The signature covers exactly the bytes written to the manifest file below.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(content.data()),
                         content.size(), sk.data());
    sodium_memzero(sk.data(), sk.size());
    if (!writeFile(out, reinterpret_cast<const unsigned char *>(content.data()), content.size()) ||
        !writeFile(out + ".sig", sig, sizeof sig)) {
        std::cerr << "cannot write " << out << " or " << out << ".sig\n";
        return 1;
    }
    std::cout << out << "\n" << out << ".sig\n";
    return 0;
}

int check(const std::string &publicHex, const std::string &manifestPath)
{
    Bytes pk;
    if (!fromHex(publicHex, pk, crypto_sign_PUBLICKEYBYTES)) {
        std::cerr << "not a public key: " << publicHex << "\n";
        return 2;
    }
    Bytes data, sig;
    // Missing files, a signature that is not 64 bytes and a failed verification all give the same
    // answer, checked in that order.
    if (!readFile(manifestPath, data) || !readFile(manifestPath + ".sig", sig) ||
        sig.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(sig.data(), data.data(), data.size(), pk.data()) != 0) {
        std::cout << manifestPath << ": BAD signature\n";
        return 1;
    }
    std::istringstream lines(std::string(data.begin(), data.end()));
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) {
        std::cout << manifestPath << ": not a manifest\n";
        return 1;
    }
    std::cout << manifestPath << ": good signature\n";
    int failures = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, name, hex;
        unsigned long long size = 0;
        // Lines other than "file" lines, such as version, date and note, are skipped.
        if (!(fields >> key) || key != "file")
            continue;
        // A line missing a field, or whose hash is not 64 digits long, counts as a failure, and
        // checking goes on.
        if (!(fields >> name >> size >> hex) || hex.size() != 2 * crypto_hash_sha256_BYTES) {
            std::cout << "broken line: " << line << "\n";
            ++failures;
            continue;
        }
        // The hash is lowered because toHex gives lower-case digits, so "AB..." and "ab..." both
        // match.
        for (char &c : hex)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        unsigned long long actualSize = 0;
        unsigned char hash[crypto_hash_sha256_BYTES];
        // A name that is not plain is never looked up, so only files beside the manifest are read.
        const bool good = plainName(name) && hashFile(folderOf(manifestPath) + name, actualSize, hash) &&
                          actualSize == size && toHex(hash, sizeof hash) == hex;
        std::cout << name << (good ? ": good\n" : ": BAD\n");
        failures += good ? 0 : 1;
    }
    // Any failure, even one broken line, gives exit status 1.
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // libsodium has to be initialised before any of its other calls.
    if (sodium_init() < 0) {
        std::cerr << "libsodium cannot be initialised\n";
        return 1;
    }
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    // keygen and check need their exact number of arguments; manifest gets all remaining arguments
    // and checks them itself.
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "manifest")
        return manifest(argc - 2, argv + 2);
    if (command == "check" && argc == 4)
        return check(argv[2], argv[3]);
    return usage();
}
