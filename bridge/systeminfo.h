#pragma once
// Facts about the machine for the front end and the analytics presets.
#include <QString>

namespace numbra::sysinfo {

QString machineUniqueId();
QString prettyProductName();
QString productType();
QString productVersion();
QString kernelVersion();
QString kernelType();
QString currentCpuArchitecture();
QString buildCpuArchitecture();
QString buildAbi();
QString bootUniqueId();

}  // namespace numbra::sysinfo
