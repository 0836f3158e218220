#pragma once
// The device facts registered as super properties when analytics starts.
#include <cstdint>
#include <string>

#include "analytics/client/propertiesnode.h"

namespace numbra::analytics::client {

/// The values the host gathers for the preset properties, as UTF-8 text.
struct PresetValues {
    std::string os = "Windows"; ///< "$os": the operating system the host runs on
    std::string app_version;     ///< "$app_version": the application version
    std::string device_id;       ///< "$device_id": the distinct id given at start
    std::string os_version;      ///< "$os_version": the operating system's product version
    std::string kernel_type;     ///< "kernel_type"
    std::string kernel_version;  ///< "kernel_version"
    std::string os_name;         ///< "os_name": the pretty product name
    std::string sys_bit;         ///< "sys_bit": the operating system's word size
    std::string cpu_name;        ///< "cpu_name"
    std::string cpu_arch;        ///< "cpu_arch"
    std::string screen_name;     ///< "screen_name"
    int32_t screen_width = 0;    ///< "$screen_width", written as a number
    int32_t screen_height = 0;   ///< "$screen_height", written as a number
    std::string display_card;    ///< "display_card"
};

/// The fourteen preset properties; with the two
/// "$lib" entries every client has, sixteen super properties. A string that
/// breaks the SetString rules is left out.
PropertiesNode MakePresetProperties(const PresetValues &values);

}  // namespace numbra::analytics::client
