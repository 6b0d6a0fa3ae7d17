// SPDX-License-Identifier: MIT
// What the desktop program says after the device message: for a port this user may not open,
// the cause as far as it can be seen (the rule, the group, the port's owner and mode); with no
// port at all, what to check on the cable and the logger.
#pragma once

#include <optional>
#include <string>

#include "dovra/texts.h"

namespace dovra {

// What is known of a port that this user may not open.
struct PortRights {
  std::string path;
  std::string owner;            // the file's owner's name
  std::string group;            // the group that may open it
  std::string mode;             // "0660"
  bool groupMayWrite = true;    // the mode lets the group read and write
  bool ruleInstalled = false;   // udev applies the package's rule
  bool inGroup = false;         // the group database lists this user in the group
  bool groupInSession = false;  // and this session already has it
};

// The advice for a refused port, naming `rule` (the udev rule's file name).
std::string PortRightsText(const Texts& texts, const PortRights& port, const std::string& rule);

// The advice when the driver found no logger at all.
std::string NoCableText(const Texts& texts);

}  // namespace dovra
