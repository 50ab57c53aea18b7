/*
 * Keeps the process-wide state in two file-local objects, handed out by reference.
 */
#include "launcher/ShellState.h"

namespace valdmoor {

namespace {
SettingsValues gAppSettings;
FormInstances gForms;
}  // namespace

SettingsValues& AppSettings() {
    return gAppSettings;
}

FormInstances& Forms() {
    return gForms;
}

}  // namespace valdmoor
