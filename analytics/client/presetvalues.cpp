/*
 * Builds the preset device property set from the values the host has gathered.
 */
#include "analytics/client/presetvalues.h"

namespace numbra::analytics::client {

PropertiesNode MakePresetProperties(const PresetValues &values) {
    PropertiesNode p;
    // SetString results are ignored: a value that is too long or not UTF-8 is simply absent from
    // the set, while both screen numbers are always stored.
    p.SetString("$os", values.os);
    p.SetString("$app_version", values.app_version);
    p.SetString("$device_id", values.device_id);
    p.SetString("$os_version", values.os_version);
    p.SetString("kernel_type", values.kernel_type);
    p.SetString("kernel_version", values.kernel_version);
    p.SetString("os_name", values.os_name);
    p.SetString("sys_bit", values.sys_bit);
    p.SetString("cpu_name", values.cpu_name);
    p.SetString("cpu_arch", values.cpu_arch);
    p.SetString("screen_name", values.screen_name);
    p.SetNumber("$screen_width", values.screen_width);
    p.SetNumber("$screen_height", values.screen_height);
    p.SetString("display_card", values.display_card);
    return p;
}

}  // namespace numbra::analytics::client
