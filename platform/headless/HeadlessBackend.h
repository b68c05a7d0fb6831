#pragma once
// No window, no GL, silent audio; every frame lasts exactly the frame interval.
#include "platform/common/RunLoop.h"

namespace zd {

class HeadlessBackend : public Backend {
 public:
  bool open(const RunConfig& config) override;
};

}  // namespace zd
