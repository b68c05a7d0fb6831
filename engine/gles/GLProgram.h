#pragma once
// GL ES 2.0 shader programs and the cache of the built-in ones. A program is only source text
// until it is first used: compiling and linking happen on the first use() or uniform look-up, so
// objects that hold a program can be built without a GL context (headless runs never render).
#include <GLES2/gl2.h>

#include <map>
#include <memory>
#include <string>

#include "engine/Types.h"

namespace zd {

class GLProgram {
 public:
  // Fixed attribute slots shared by every program (bound before linking).
  static constexpr GLuint kAttribPosition = 0;
  static constexpr GLuint kAttribColor = 1;
  static constexpr GLuint kAttribTexCoord = 2;
  // Name of the built-in model-view-projection matrix uniform (mat4).
  static constexpr const char* kUniformMVPMatrix = "u_MVPMatrix";

  // Keys of the built-in programs in the cache.
  // Textured quads: a_position (vec2), a_color (normalised bytes), a_texCoord; sampler u_texture.
  static constexpr const char* kPositionTextureColor = "position_texture_color";
  // Flat colour for 2D positions: a_position (vec2) and the uniform colour "u_color" (vec4).
  static constexpr const char* kPositionUColor = "position_ucolor";
  // Per-vertex colour for 2D shapes: a_position (vec3: x, y and the shape's draw order k),
  // a_color (vec4 floats); the uniform "u_depth" (vec2 b, s) gives the depth b - k * s.
  static constexpr const char* kPositionColorDepth = "position_color_depth";

  GLProgram(std::string vertexSource, std::string fragmentSource, std::string name);
  ~GLProgram();
  GLProgram(const GLProgram&) = delete;
  GLProgram& operator=(const GLProgram&) = delete;

  // Compiles and links on first call (a failure is logged once); makes the program current.
  // False when the program cannot be built. Needs a current GL context.
  bool use();
  // Location of a uniform (-1 when absent or when the program cannot be built).
  GLint getUniformLocation(const char* name);
  // Loads the matrix uniform with projection x model-view taken from the director's stacks.
  void setUniformsForBuiltins();
  // Loads the matrix uniform with the given matrix.
  void setUniformsForBuiltins(const Mat4& modelViewProjection);
  // GL name of the linked program (0 before linking or after a failure).
  GLuint getHandle() const { return handle_; }
  const std::string& getName() const { return name_; }

  // Forgets the GL objects without deleting them: the context they lived in is gone.
  void forgetContext();

 private:
  bool build();

  std::string vertexSource_, fragmentSource_, name_;
  GLuint handle_ = 0;
  GLint mvpLocation_ = -1;
  bool built_ = false;
  bool failed_ = false;
  std::map<std::string, GLint> uniforms_;
};

// The programs by key. The built-in programs exist from the start (as source text).
class GLProgramCache {
 public:
  static GLProgramCache* getInstance();
  // The program of `key`, or null. Owned by the cache.
  GLProgram* getProgram(const std::string& key);
  // Adds (or replaces) a program under `key`; the cache takes ownership.
  void addProgram(const std::string& key, std::unique_ptr<GLProgram> program);
  // Called by a backend when it creates a new GL context: every program rebuilds on next use.
  void forgetContext();
  // Counts the contexts forgotten: GL objects made under one value belong to that context, and
  // may be deleted only while the value is the same.
  unsigned getContextGeneration() const { return contextGeneration_; }

 private:
  GLProgramCache();
  std::map<std::string, std::unique_ptr<GLProgram>> programs_;
  unsigned contextGeneration_ = 0;
};

}  // namespace zd
