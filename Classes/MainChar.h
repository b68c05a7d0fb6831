#pragma once
// MainChar: the player's character, a sprite with one dynamic body that runs right by itself. It
// owns the character's animations, the jump rules and the physical side of every ability (air
// jumps, gravity flip, fade, blink, jet pack). The scene picks the operation for the current
// ability; the contact listener reports landings.
#include "Classes/GameObject.h"
#include "engine/Action.h"

class MainChar : public GameObject {
 public:
  // The character at `position` (pixels, the game layer's coordinates), tagged CharacterTag, with
  // its body in `world` (not owned). Marked for deferred release; the caller adds it as a child.
  static MainChar* create(b2World* world, const zd::Vec2& position);
  ~MainChar() override;

  // Sprite, body (main box and ring sensor), parameters; switches the per-frame update on.
  virtual bool initObject(b2World* world, const std::string& frameName);
  // Resets every flag, builds the animations and starts running.
  void initParameter();
  // Builds the run, charge and jet animations (kept with an extra reference for reuse).
  void initAction();
  // Jet and fade forces, end of a blink. dt is not used.
  void update(float dt) override;

  // Landing on an obstacle: jump count reset and run animation (ignored while dead or jetting).
  void hitGround();
  // True when the character's x lies within the obstacle's span widened by half the character.
  bool isHitObstacleVertical(b2Body* obstacle);
  // True when the character's centre lies within the obstacle's height (a wall).
  bool isHitObstacleHorizontal(b2Body* obstacle);

  // Ground jump (vertical speed 30 m/s), at most one until landing.
  void jump();
  // Jump at any time (vertical speed 24 m/s).
  void airjump();
  // Starts the run animation unless it plays or the jet fires.
  void runAnimationRun();
  // Flips the world's gravity and the sprite vertically, waking every dynamic body so that the
  // ones resting on the ground follow the new gravity too.
  void changeGravity();
  // Fade on: weightless, lifted, translucent, colliding with nothing.
  void fadeIn();
  // Fade off: opacity, gravity and mask restored.
  void fadeOut();
  // Starts a blink toward `point` (pixels, the game layer's coordinates).
  void setBlink(const zd::Vec2& point);
  // Ends a blink: shown again, gravity and mask restored.
  void blink();
  // Jet pack on: reduced gravity, an upward impulse, smoke, jet animation.
  void jetStart();
  // Jet pack off.
  void jetStop();
  // One smoke puff behind the character (timer of the jet).
  void spawnSmoke(float dt);
  // Removes a smoke puff at the end of its actions.
  void destroySprite(zd::Node* sprite);
  // Stops the jet if it fires (end of the level).
  void releaseAbility();
  const char* getClassName() const override { return "MainChar"; }

  bool isDead = false;
  bool isRunning = false;
  bool isHalted = false;
  bool isBlinking = false;
  bool isJetting = false;
  bool isFading = false;
  int jumpTimes = 0;
  zd::Sprite* blinkTarget = nullptr;  // child of the character's parent, kept once made
  zd::Sprite* blinkOrigin = nullptr;  // child of the character's parent, kept once made
  zd::Sprite* fadeAura = nullptr;     // child of the character, kept once made
  uint16_t normalMask = 0;
  float fadeLift = 0;  // newtons
  zd::RepeatForever* runAnimation = nullptr;     // owned reference
  zd::RepeatForever* chargeAnimation = nullptr;  // owned reference
  zd::RepeatForever* jetAnimation = nullptr;     // owned reference

 protected:
  MainChar() = default;
};
