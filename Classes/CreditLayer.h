#pragma once
// CreditLayer: the credits overlay of the main menu: a full-screen picture and a home button.
#include "engine/Scene.h"

class CreditLayer : public zd::Layer {
 public:
  // The overlay, or null when it cannot be built. Marked for deferred release.
  static CreditLayer* create();
  ~CreditLayer() override;
  // The overlay's full-screen picture (asset path).
  static const char* backdropFile() { return "m_credit.png"; }
  // Hides the overlay and gives the taps back to the main menu's buttons.
  void menuHomeCallback(zd::Ref* sender);
  const char* getClassName() const override { return "CreditLayer"; }

  zd::Size visibleSize;

 protected:
  CreditLayer() = default;
  bool init() override;
};
