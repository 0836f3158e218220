// Registry values through the 64-bit view (KEY_WOW64_64KEY), so that a 32-bit
// process reads the machine's native keys rather than the WOW6432Node copies.
#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/windows/wtext.h"

namespace numbra::platform {
namespace {

struct Root {
    const char *name;
    HKEY key;
};

// Splits "HKEY_...\sub\key" into its predefined root and the sub-key.
bool splitKey(const std::string &path, HKEY &root, std::string &subKey) {
    static const Root roots[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_USERS", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    const std::size_t slash = path.find('\\');
    const std::string head = path.substr(0, slash);
    for (const Root &r : roots) {
        if (head == r.name) {
            root = r.key;
            subKey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
            return true;
        }
    }
    return false;
}

std::string readValue(HKEY key, const std::wstring &name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return {};
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), size / sizeof(wchar_t));
        // Stored strings usually carry their terminating null; it is not text.
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return win::narrow(text);
    }
    // A number is read only when it is stored with exactly its type's size;
    // any other size is no such number (and copying would read past the data).
    case REG_DWORD: {
        DWORD number = 0;
        if (size != sizeof number) return {};
        std::memcpy(&number, data.data(), sizeof number);
        return std::to_string(number);
    }
    case REG_QWORD: {
        unsigned long long number = 0;
        if (size != sizeof number) return {};
        std::memcpy(&number, data.data(), sizeof number);
        return std::to_string(number);
    }
    default:
        return {};
    }
}

class WindowsRegistry final : public Registry {
public:
    std::string value(const RegistryPlace &place) const override {
        HKEY root = nullptr;
        std::string subKey;
        if (!splitKey(place.key, root, subKey)) return {};
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, win::widen(subKey).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS)
            return {};
        std::string result = readValue(key, win::widen(place.name));
        RegCloseKey(key);
        return result;
    }
};

}  // namespace

std::unique_ptr<Registry> createRegistry() { return std::make_unique<WindowsRegistry>(); }

}  // namespace numbra::platform
