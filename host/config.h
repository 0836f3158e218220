#pragma once
// The per-user configuration file urls.txt and the paths the host derives
// from it.
#include <QString>

namespace numbra::host::config {

/// Written when the configuration file is missing or empty.
inline const char kDefaultConfig[] = "{\"isDebug\":false}";
inline const char kMainQmlUrl[] = "qrc:///common/Main.qml";

struct Flags {
    bool isDebug = false;
    bool isForceSoftwareMode = false;
};

/// The flags of a configuration text (a JSON object). Members that are absent
/// or not booleans, and texts that are not a JSON object, count as false.
Flags parseConfig(const QString &text);

/// Reads the configuration at path; writes the default text when it is
/// missing or empty. Members that are absent or not booleans count as false.
Flags readConfig(const QString &path);

/// "Numbra", or "NumbraTest" in debug mode.
QString applicationName(bool isDebug);

/// Home folder + "/dezeduzav-qml/rcc/dist".
QString developerPackFolder();

}  // namespace numbra::host::config
