// SPDX-License-Identifier: MIT
// The advice's words, from what was found: each cause has its own step, and the group remains
// the way for remote sessions and other adapters.
#include "dovra/port_advice.h"

namespace dovra {

std::string PortRightsText(const Texts& texts, const PortRights& port, const std::string& rule) {
  std::string text =
      texts.Format(TextId::kPortRightsHead, {port.path, port.owner, port.group, port.mode});
  text += "\n\n";
  if (port.inGroup && port.groupInSession) {
    // The group is this user's already: the port's own mode keeps the group out.
    text += port.groupMayWrite
                ? texts.Format(TextId::kPortRuleInstalled, {rule})
                : texts.Format(TextId::kPortInGroupButRefused, {port.group, port.mode});
    return text;
  }
  if (port.inGroup) {
    text += texts.Format(TextId::kPortGroupNotYetInForce, {port.group});
    return text;
  }
  text += texts.Format(port.ruleInstalled ? TextId::kPortRuleInstalled : TextId::kPortRuleMissing,
                       {rule});
  text += "\n";
  text += texts.Format(TextId::kPortJoinGroup, {port.group});
  return text;
}

std::string NoCableText(const Texts& texts) {
  return std::string(texts.Get(TextId::kNoCableAdvice));
}

}  // namespace dovra
