#pragma once
// A text label in a TrueType font. Its content size is the text block's size; lines break on
// "\n". The pixels are rendered by the backend's text rasteriser when the label is first drawn,
// at the view's pixel density (a design unit is 1.8 pixels on a 393-point phone at 3x), so text
// is as sharp as the screen; they are rendered again when that density changes.
#include <string>

#include "engine/Node.h"
#include "engine/TextRasterizer.h"

namespace zd {

class Texture2D;

class Label : public Node {
 public:
  // `fontFile` is an asset path ("fonts/arial.ttf"); `fontSize` in design units.
  static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                              const Size& dimensions = Size(),
                              TextHAlignment hAlign = TextHAlignment::Left);
  ~Label() override;

  void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  void setAlignment(TextHAlignment a);
  TextHAlignment getHorizontalAlignment() const { return align_; }
  const std::string& getFontFile() const { return font_; }
  float getFontSize() const { return size_; }
  // The rendered text once drawn (null before, or when the font cannot be used); owned here.
  // Its pixels are getRenderScale() times the text's size in design units.
  Texture2D* getTexture() const { return texture_; }
  // Device pixels per design unit the texture was rendered at (1 until drawn).
  float getRenderScale() const { return renderScale_; }

  void draw(Renderer* renderer, const Mat4& transform) override;
  const char* getClassName() const override { return "Label"; }

 private:
  Label() = default;
  void updateContentSize();
  void renderTexture(float scale);

  std::string text_, font_;
  float size_ = 12;
  Size dimensions_;
  TextHAlignment align_ = TextHAlignment::Left;
  Texture2D* texture_ = nullptr;
  bool textureDirty_ = true;
  bool renderFailed_ = false;
  float renderScale_ = 1;
};

}  // namespace zd
