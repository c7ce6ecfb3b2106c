// vidmaro-sign: makes the key pair of the update server and signs release files with it.
//
//   vidmaro-sign keygen SECRET_KEY_FILE     writes the secret key (readable by its owner only)
//                                           and prints the public key for the build setting
//   vidmaro-sign sign SECRET_KEY_FILE FILE... writes FILE.sig beside each FILE
//   vidmaro-sign verify PUBLIC_KEY FILE...   checks FILE against FILE.sig
//
// Keys are written as hex digits; a signature file holds the 64 bytes of the Ed25519 signature.

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

bool readFile(const std::string &path, Bytes &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string &path, const unsigned char *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    return bool(out);
}

std::string toHex(const unsigned char *data, size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

bool fromHex(std::string text, Bytes &out, size_t expected)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    out.assign(expected, 0);
    size_t length = 0;
    return sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr) == 0 &&
           length == expected;
}

int usage()
{
    std::cerr << "usage: vidmaro-sign keygen SECRET_KEY_FILE\n"
                 "       vidmaro-sign sign SECRET_KEY_FILE FILE...\n"
                 "       vidmaro-sign verify PUBLIC_KEY_HEX FILE...\n";
    return 2;
}

int keygen(const std::string &secretPath)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const std::string hex = toHex(sk, sizeof sk) + "\n";
    const mode_t previous = umask(077);
    const bool written =
        writeFile(secretPath, reinterpret_cast<const unsigned char *>(hex.data()), hex.size());
    umask(previous);
    sodium_memzero(sk, sizeof sk);
    if (!written) {
        std::cerr << "cannot write " << secretPath << "\n";
        return 1;
    }
    std::cout << toHex(pk, sizeof pk) << "\n";
    return 0;
}

int sign(const std::string &secretPath, int count, char **files)
{
    Bytes text;
    Bytes sk;
    if (!readFile(secretPath, text) ||
        !fromHex(std::string(text.begin(), text.end()), sk, crypto_sign_SECRETKEYBYTES)) {
        std::cerr << "no secret key in " << secretPath << "\n";
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        Bytes data;
        unsigned char sig[crypto_sign_BYTES];
        if (!readFile(files[i], data)) {
            std::cerr << "cannot read " << files[i] << "\n";
            ++failures;
            continue;
        }
        crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk.data());
        const std::string sigPath = std::string(files[i]) + ".sig";
        if (!writeFile(sigPath, sig, sizeof sig)) {
            std::cerr << "cannot write " << sigPath << "\n";
            ++failures;
            continue;
        }
        std::cout << sigPath << "\n";
    }
    sodium_memzero(sk.data(), sk.size());
    return failures ? 1 : 0;
}

int verify(const std::string &publicHex, int count, char **files)
{
    Bytes pk;
    if (!fromHex(publicHex, pk, crypto_sign_PUBLICKEYBYTES)) {
        std::cerr << "not a public key: " << publicHex << "\n";
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        Bytes data;
        Bytes sig;
        const bool good = readFile(files[i], data) && readFile(std::string(files[i]) + ".sig", sig) &&
                          sig.size() == crypto_sign_BYTES &&
                          crypto_sign_verify_detached(sig.data(), data.data(), data.size(), pk.data()) == 0;
        std::cout << files[i] << (good ? ": good\n" : ": BAD\n");
        failures += good ? 0 : 1;
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (sodium_init() < 0) {
        std::cerr << "libsodium cannot be initialised\n";
        return 1;
    }
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "sign" && argc >= 4)
        return sign(argv[2], argc - 3, argv + 3);
    if (command == "verify" && argc >= 4)
        return verify(argv[2], argc - 3, argv + 3);
    return usage();
}
