/*
 * Implements a touch menu whose items swap between normal, selected and disabled images. The
 * menu's touch listener hit-tests the items, holds the one a touch began on until that touch ends
 * or is cancelled, and toggles its selected look as the touch moves off and on. Activation happens
 * at the end of the touch, through the item's callback.
 */
#include "engine/Menu.h"

#include "engine/Director.h"
#include "engine/EventDispatcher.h"

namespace zd {

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled,
                                       Callback callback) {
  auto* item = new MenuItemSprite();
  item->callback_ = std::move(callback);
  item->setNormalImage(normal);
  item->setSelectedImage(selected);
  item->setDisabledImage(disabled);
  item->autorelease();
  return item;
}

// Works on the slot by reference, so one routine serves all three images. The old image is removed
// before the new one is added at the item's origin; null just empties the slot.
void MenuItemSprite::replaceImage(Node*& slot, Node* image) {
  if (image == slot) return;
  if (slot) removeChild(slot, true);
  slot = image;
  if (image) {
    image->setAnchorPoint(Vec2());
    image->setPosition(Vec2());
    addChild(image);
  }
  updateImagesVisibility();
}

void MenuItemSprite::setNormalImage(Node* image) {
  replaceImage(normal_, image);
  // Only the normal image sets the item's size, and with it the touch area; removing it keeps the
  // last size.
  if (normal_) setContentSize(normal_->getContentSize());
}
void MenuItemSprite::setSelectedImage(Node* image) { replaceImage(selected_, image); }
void MenuItemSprite::setDisabledImage(Node* image) { replaceImage(disabled_, image); }

// A missing disabled or selected image falls back to the normal one.
Node* MenuItemSprite::getDisplayedImage() const {
  if (!enabled_) return disabled_ ? disabled_ : normal_;
  if (isSelected_ && selected_) return selected_;
  return normal_;
}

void MenuItemSprite::updateImagesVisibility() {
  Node* shown = getDisplayedImage();
  for (Node* n : {normal_, selected_, disabled_})
    if (n) n->setVisible(n == shown);
}

void MenuItemSprite::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Otherwise an item disabled while pressed would look selected once enabled again.
  if (!enabled) isSelected_ = false;
  updateImagesVisibility();
}

void MenuItemSprite::selected() {
  isSelected_ = true;
  updateImagesVisibility();
}

void MenuItemSprite::unselected() {
  isSelected_ = false;
  updateImagesVisibility();
}

void MenuItemSprite::activate() {
  if (!enabled_ || !callback_) return;
  // Keeps the item alive through the call, even if the handler removes it from its menu.
  RefPtr<MenuItemSprite> keep(this);
  Callback cb = callback_;  // the handler may replace itself
  cb(this);
}

Menu* Menu::create() { return createWithArray({}); }

Menu* Menu::createWithArray(const std::vector<MenuItemSprite*>& items) {
  auto* m = new Menu();
  for (auto* i : items)
    if (i) m->addChild(i);
  m->autorelease();
  return m;
}

MenuItemSprite* Menu::itemForTouch(Touch* touch) const {
  const auto& kids = getChildren();
  // Goes from last to first, so where items overlap the one later in child order wins. Edges count
  // as inside: on a 100 by 40 item, (100, 40) hits and (101, 40) misses.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto* item = dynamic_cast<MenuItemSprite*>(*it);
    if (!item || !item->isEnabled() || !item->isVisibleInTree()) continue;
    Vec2 p = item->convertToNodeSpace(touch->getLocation());
    Size s = item->getContentSize();
    if (p.x >= 0 && p.y >= 0 && p.x <= s.width && p.y <= s.height) return item;
  }
  return nullptr;
}

Menu::~Menu() {
  if (listener_) {
    // The handlers capture this menu, so the dispatcher must let go of the listener before the
    // menu is gone.
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener_);
    listener_->release();
  }
}

void Menu::onEnter() {
  Layer::onEnter();
  // Created on the first entry only; later entries register the same listener again.
  if (!listener_) {
    listener_ = EventListenerTouchOneByOne::create();
    listener_->retain();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event*) {
      if (!enabled_ || !isVisibleInTree()) return false;
      // The hit test relies on child order, so that order is brought up to date first.
      sortChildren();
      MenuItemSprite* item = itemForTouch(t);
      if (!item) return false;
      if (selectedItem_) selectedItem_->unselected();  // a touch that was forgotten
      selectedItem_.reset(item);
      item->selected();
      return true;
    };
    // The button a touch began on stays its only button: selected while the touch is over it.
    listener_->onTouchMoved = [this](Touch* t, Event*) {
      MenuItemSprite* item = selectedItem_.get();
      if (!item) return;
      // Sliding onto another item does not select it, and an item taken out of the menu meanwhile
      // no longer counts as touched.
      bool over = enabled_ && item->getParent() == this && itemForTouch(t) == item;
      if (over && !item->isSelected()) item->selected();
      if (!over && item->isSelected()) item->unselected();
    };
    listener_->onTouchEnded = [this](Touch* t, Event*) {
      // The local reference keeps the item alive while the member is cleared, so the menu holds no
      // selection by the time the callback runs.
      RefPtr<MenuItemSprite> item = selectedItem_;
      selectedItem_.reset();
      if (!item) return;
      item->unselected();
      // The button fires only if the touch ends on it and it can still be used.
      if (enabled_ && item->getParent() == this && itemForTouch(t) == item.get()) item->activate();
    };
    listener_->onTouchCancelled = [this](Touch*, Event*) {
      if (selectedItem_) selectedItem_->unselected();
      selectedItem_.reset();
    };
  }
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
}

}  // namespace zd
