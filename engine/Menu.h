#pragma once
// Menus of sprite buttons. A button shows its normal image, its selected image while pressed and
// its disabled image (or the normal one) while disabled; it fires its handler when a touch that
// began on it ends on it. A disabled menu, a disabled or hidden button, or one under a hidden
// ancestor takes no taps. Images and handlers can change at run time.
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/Scene.h"

namespace zd {

class EventListenerTouchOneByOne;
class Touch;

class MenuItemSprite : public Node {
 public:
  using Callback = std::function<void(Ref* sender)>;
  // Images are retained as children; `disabled` may be null.
  static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, Callback callback);
  static MenuItemSprite* create(Node* normal, Node* selected, Callback callback) {
    return create(normal, selected, nullptr, std::move(callback));
  }

  void setNormalImage(Node* image);
  void setSelectedImage(Node* image);
  void setDisabledImage(Node* image);
  Node* getNormalImage() const { return normal_; }
  Node* getSelectedImage() const { return selected_; }
  Node* getDisabledImage() const { return disabled_; }
  void setCallback(Callback callback) { callback_ = std::move(callback); }

  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  bool isSelected() const { return isSelected_; }
  virtual void selected();
  virtual void unselected();
  // Runs the handler (when enabled).
  virtual void activate();
  // The image shown now.
  Node* getDisplayedImage() const;
  const char* getClassName() const override { return "MenuItemSprite"; }

 private:
  MenuItemSprite() = default;
  void replaceImage(Node*& slot, Node* image);
  void updateImagesVisibility();

  Node* normal_ = nullptr;
  Node* selected_ = nullptr;
  Node* disabled_ = nullptr;
  Callback callback_;
  bool enabled_ = true;
  bool isSelected_ = false;
};

class Menu : public Layer {
 public:
  static Menu* create();
  static Menu* createWithArray(const std::vector<MenuItemSprite*>& items);
  static Menu* create(std::initializer_list<MenuItemSprite*> items) {
    return createWithArray(std::vector<MenuItemSprite*>(items));
  }
  void addItem(MenuItemSprite* item) { addChild(item); }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  ~Menu() override;
  void onEnter() override;
  const char* getClassName() const override { return "Menu"; }

 private:
  Menu() = default;
  MenuItemSprite* itemForTouch(Touch* touch) const;
  bool enabled_ = true;
  // The button the current touch began on (kept alive while the touch lasts).
  RefPtr<MenuItemSprite> selectedItem_;
  EventListenerTouchOneByOne* listener_ = nullptr;
};

}  // namespace zd
