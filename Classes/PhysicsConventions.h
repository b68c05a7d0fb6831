#pragma once
// The physics conventions every physics-backed object of a run shares: the pixels-per-metre ratio,
// world gravity, the fixed step, collision categories and masks, node tags, and the codes of map
// object kinds and abilities.
#include <cstdint>

namespace zd_phys {

// Pixels per metre: a pixel length divided by PTM is a Box2D length.
constexpr float PTM = 34.f;
// World gravity at creation, m/s^2.
constexpr float kGravityY = -10.f;
// The fixed physics step, seconds, as a single-precision value (0.016666668).
constexpr float kStepLength = 1.0f / 60.0f;
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 1;
// Degrees per radian used by the body-to-sprite sync.
constexpr float kRadToDeg = 57.29578f;

// Collision categories: every fixture carries exactly one bit.
constexpr uint16_t CharacterBit = 1;
constexpr uint16_t ObstacleBit = 2;
constexpr uint16_t HazardBit = 4;
constexpr uint16_t ItemBit = 8;
constexpr uint16_t CoinBit = 64;
constexpr uint16_t SensorBit = 128;

// Masks: what each kind of fixture collides with.
constexpr uint16_t CharacterMask = ObstacleBit | HazardBit | ItemBit | CoinBit;  // 78
constexpr uint16_t SensorMask = ObstacleBit;                                     // 2
constexpr uint16_t ItemMask = CharacterBit | ObstacleBit;                        // 3
constexpr uint16_t EjectedItemMask = ObstacleBit;                                // 2
constexpr uint16_t CoinMask = CharacterBit;                                      // 1
constexpr uint16_t ObstacleMask = CharacterBit | ItemBit | SensorBit;            // 137
constexpr uint16_t SpikeMask = CharacterBit;                                     // 1
constexpr uint16_t SawMask = CharacterBit;                                       // 1
constexpr uint16_t FatalObjectMask = CharacterBit | ObstacleBit;                 // 3

// Node tags the contact listener and the scene recognise.
constexpr int CharacterTag = 3;
constexpr int ItemTag = 4;

}  // namespace zd_phys

// Kind codes of deferred map objects.
enum MapObjectKind {
  Coin = 0,
  Obstacle = 1,
  Spike = 2,
  Saw = 3,
  StaticFatalObject = 7,
  DynamicFatalObject = 8,
};

// Ability codes: the scene's current ability, an item's type, the argument of eatItem. Code 1
// gives no ability.
enum Ability {
  Jump = 0,
  AirJump = 2,
  GravityFlip = 3,
  Fade = 4,
  Blink = 5,
  Jet = 6,
};
