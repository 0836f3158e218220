// The registry as the platform layer reads it, compared with the processor
// itself and with values this test writes through Win32.
#include <windows.h>

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "wintest.h"

namespace {

using numbra::wintest::utf8;

using numbra::platform::createRegistry;
using numbra::platform::RegistryPlace;

// The processor's brand string, read with CPUID (leaves 0x80000002-4).
std::string processorBrand() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 returns the highest extended leaf in eax; the brand needs leaves up to
    // 0x80000004, so a processor without them gives an empty string.
    if (!__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) || eax < 0x80000004) return {};
    // Three leaves of 16 bytes fill 48 bytes; the 49th stays zero and ends the string, and a
    // shorter brand ends at its first zero byte.
    char brand[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        __get_cpuid(0x80000002 + leaf, &eax, &ebx, &ecx, &edx);
        const unsigned int words[] = {eax, ebx, ecx, edx};
        // Each leaf's registers are copied in the order eax, ebx, ecx, edx, four bytes each, which
        // is the order the brand's characters come in.
        std::memcpy(brand + leaf * 16, words, sizeof words);
    }
    return brand;
}

TEST(WindowsRegistry, ProcessorNameIsTheProcessorsOwnBrandString) {
    const std::string brand = processorBrand();
    ASSERT_FALSE(brand.empty()) << "the processor has no brand string";
    EXPECT_EQ(createRegistry()->value(numbra::platform::kProcessorName), brand);
}

// A string value read through Win32 in the given view (KEY_WOW64_64KEY or _32KEY).
std::wstring stringInView(HKEY root, const wchar_t *key, const wchar_t *name, REGSAM view) {
    HKEY opened = nullptr;
    // A missing key and a missing or non-string value give different marker texts, and no real
    // path equals either of them.
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return L"<no key>";
    wchar_t text[512] = {};
    // The size leaves out the buffer's last character, which stays zero, so a value stored without
    // its terminator still ends in a zero.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"<no value>";
}

// A 32-bit program sees WOW6432Node's copies unless it asks for the 64-bit view;
// the program-files folder is the classic value that differs between the two.
TEST(WindowsRegistry, ReadsTheNativeViewRatherThanTheWow64Copy) {
    const wchar_t key[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring native = stringInView(HKEY_LOCAL_MACHINE, key, L"ProgramFilesDir", KEY_WOW64_64KEY);
    const std::wstring wow64 = stringInView(HKEY_LOCAL_MACHINE, key, L"ProgramFilesDir", KEY_WOW64_32KEY);
    // If both views lack the value, both give the same marker and this assert also stops the test.
    ASSERT_NE(native, wow64) << "this Windows keeps one view only; the run needs a 64-bit one";
    EXPECT_EQ(createRegistry()->value(
                  {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"}),
              utf8(native));
}

// A value that exists in one view only is found exactly when it is in the native one.
TEST(WindowsRegistry, ValueOnlyInTheWow64ViewIsNotFound) {
    // The process id keeps this key apart from the key of a parallel run.
    const std::wstring key = L"SOFTWARE\\NumbraViewTest" + std::to_wstring(GetCurrentProcessId());
    const std::string path = "HKEY_LOCAL_MACHINE\\" + utf8(key);
    struct View {
        REGSAM flag;
        const wchar_t *name;
    } views[] = {{KEY_WOW64_64KEY, L"native"}, {KEY_WOW64_32KEY, L"wow64"}};
    for (const View &view : views) {
        HKEY created = nullptr;
        // Each pass creates the key in one view and writes a value named after that view with the
        // view's name as its text, so the native view holds native and the WOW64 view holds wow64.
        const LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                            KEY_SET_VALUE | view.flag, nullptr, &created, nullptr);
        if (status == ERROR_ACCESS_DENIED) GTEST_SKIP() << "writing HKEY_LOCAL_MACHINE needs an administrator";
        ASSERT_EQ(status, ERROR_SUCCESS);
        // The byte count includes the terminating zero character: native has 6 letters, so 7
        // characters and 14 bytes are written.
        const DWORD bytes = static_cast<DWORD>((std::wcslen(view.name) + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(created, view.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(view.name), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(created);
    }
    auto registry = createRegistry();
    EXPECT_EQ(registry->value({path.c_str(), "native"}), "native");
    // The native view has no value named wow64, so the platform reader must return the empty
    // string.
    EXPECT_EQ(registry->value({path.c_str(), "wow64"}), "");
    // The key is deleted from each view it was created in.
    for (const View &view : views) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), view.flag, 0);
}

// Values of every kind the registry stores, written byte for byte.
class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and tick count make the key name unique to this run, and REG_OPTION_VOLATILE
        // keeps the key from outliving the current registry session.
        keyName_ = L"Software\\NumbraTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(GetTickCount());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyName_.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        // The platform reader takes the root's full name followed by the key path, in UTF-8.
        path_ = "HKEY_CURRENT_USER\\" + utf8(keyName_);
    }
    void TearDown() override {
        if (key_) RegCloseKey(key_);
        // The key holds only values and no subkeys, which RegDeleteKeyW needs before it can remove
        // it.
        RegDeleteKeyW(HKEY_CURRENT_USER, keyName_.c_str());
    }

    void write(const char *name, DWORD type, const std::vector<BYTE> &bytes) {
        // Each char is widened on its own, which leaves the ASCII value names used here unchanged.
        const std::wstring wideName(name, name + std::strlen(name));
        ASSERT_EQ(RegSetValueExW(key_, wideName.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS)
            << name;
    }
    std::string read(const char *name) const { return createRegistry()->value({path_.c_str(), name}); }

    HKEY key_ = nullptr;
    std::wstring keyName_;
    std::string path_;
};

// c_str guarantees the terminating zero, so terminated text takes one character more: L"ab" gives
// 6 bytes, and 4 without the terminator.
std::vector<BYTE> textBytes(const std::wstring &text, bool terminated = true) {
    const BYTE *begin = reinterpret_cast<const BYTE *>(text.c_str());
    return std::vector<BYTE>(begin, begin + (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
}

template <typename Number>
std::vector<BYTE> numberBytes(Number number, std::size_t size = sizeof(Number)) {
    // Bytes past the number are 0xEE, and a smaller size keeps only the low bytes: on
    // little-endian x86, numberBytes<DWORD>(7, 2) gives 07 00 and (7, 8) gives 07 00 00 00 EE EE
    // EE EE.
    std::vector<BYTE> out(size, 0xEE);  // past the number: a recognisable filler
    std::memcpy(out.data(), &number, std::min(size, sizeof number));
    return out;
}

TEST_F(RegistryValues, EachKindAndMalformedValues) {
    // Two characters without a terminator take 4 bytes, and one more byte makes 5, half a
    // character too many.
    std::vector<BYTE> oddLength = textBytes(L"ab", false);
    oddLength.push_back('c');
    const struct {
        const char *name;
        DWORD type;
        std::vector<BYTE> bytes;
        std::string expected;
    } cases[] = {
        {"plain", REG_SZ, textBytes(L"Intel(R) UHD Graphics 630"), "Intel(R) UHD Graphics 630"},
        {"unterminated", REG_SZ, textBytes(L"no terminator", false), "no terminator"},
        {"non-ASCII", REG_SZ, textBytes(L"Gr\u00FC\u00DFe \u4E16\u754C \U0001F600"),
         "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80"},
        {"expandable, not expanded", REG_EXPAND_SZ, textBytes(L"%SystemRoot%\\x"), "%SystemRoot%\\x"},
        {"empty", REG_SZ, {}, ""},
        {"only a terminator", REG_SZ, textBytes(L""), ""},
        {"odd length: the half character is dropped", REG_SZ, oddLength, "ab"},
        {"5000 characters", REG_SZ, textBytes(std::wstring(5000, L'x')), std::string(5000, 'x')},
        {"DWORD", REG_DWORD, numberBytes<DWORD>(0x12345678), "305419896"},
        {"largest DWORD", REG_DWORD, numberBytes<DWORD>(0xFFFFFFFF), "4294967295"},
        {"QWORD", REG_QWORD, numberBytes<unsigned long long>(0x0123456789ABCDEFULL), "81985529216486895"},
        {"largest QWORD", REG_QWORD, numberBytes<unsigned long long>(~0ULL), "18446744073709551615"},
        // A number whose stored size is not its type's cannot be read.
        {"DWORD of 0 bytes", REG_DWORD, {}, ""},
        {"DWORD of 2 bytes", REG_DWORD, numberBytes<DWORD>(7, 2), ""},
        {"DWORD of 8 bytes", REG_DWORD, numberBytes<DWORD>(7, 8), ""},
        {"QWORD of 0 bytes", REG_QWORD, {}, ""},
        {"QWORD of 4 bytes", REG_QWORD, numberBytes<unsigned long long>(7, 4), ""},
        {"QWORD of 12 bytes", REG_QWORD, numberBytes<unsigned long long>(7, 12), ""},
        // Kinds the host never asks for.
        {"binary", REG_BINARY, {1, 2, 3, 4}, ""},
        {"big-endian DWORD", REG_DWORD_BIG_ENDIAN, numberBytes<DWORD>(7), ""},
        {"multi-string", REG_MULTI_SZ, textBytes(std::wstring(L"a\0b\0", 4)), ""},
    };
    // All values are written before any is read, so every read finds the key fully filled.
    for (const auto &c : cases) write(c.name, c.type, c.bytes);
    for (const auto &c : cases) EXPECT_EQ(read(c.name), c.expected) << c.name;
}

TEST_F(RegistryValues, MissingRootsKeysAndValuesGiveNothing) {
    write("present", REG_SZ, textBytes(L"here"));
    ASSERT_EQ(read("present"), "here");
    const std::string missingKey = path_ + "\\missing";
    // Each case misses at one level: an unknown root, a root name with a letter too many, an empty
    // path, a missing subkey, a missing value, and a name that differs from present by a capital
    // and a trailing space.
    const struct {
        std::string key;
        const char *name;
    } cases[] = {
        {"HKEY_NOWHERE\\Software", "present"},
        {"HKEY_CURRENT_USERS\\" + utf8(keyName_), "present"},  // a root's name with one letter too many
        {"", "present"},
        {missingKey, "present"},
        {path_, "missing"},
        {path_, "Present "},
    };
    auto registry = createRegistry();
    for (const auto &c : cases) EXPECT_EQ(registry->value({c.key.c_str(), c.name}), "") << c.key << " / " << c.name;
}

}  // namespace
