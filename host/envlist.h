#pragma once
// The environment list env_vars.txt: NAME:VALUE lines applied to the process
// environment before the toolkit reads it.
#include <QString>

namespace numbra::host::envlist {

/// The line used (and written) when the list is missing, unreadable or empty.
QString defaultLine();

/// Applies every NAME:VALUE line of text in order. Empty lines and lines that
/// do not split at ':' into exactly two parts are skipped.
void apply(const QString &text);

}  // namespace numbra::host::envlist
