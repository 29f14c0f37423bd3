#include "control/kestrin_ctrl.h"

namespace kestrin {

// FIXME: decoding into the working image arrives with the image loading
// work; until then a write of XFileName only stores the name.
void CKestrinCtrl::LoadImage(const std::string&) {}

}  // namespace kestrin
