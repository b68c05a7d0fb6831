/*
 * Builds GL ES 2.0 programs from source text on demand and keeps them by key in one shared cache.
 * Both use() and the uniform calls go through build(), which compiles, links and looks up the
 * matrix uniform at the first request, then repeats the stored outcome. The cache constructor
 * registers the built-in sources without touching GL, so it can run before a context exists. When
 * a context is lost, forgetContext() on the cache resets the programs it holds, and they build
 * again from the same text at their next use.
 */
#include "engine/gles/GLProgram.h"

#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"

namespace zd {
namespace {

const char* kTexturedVertex = R"(
attribute vec2 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * vec4(a_position, 0.0, 1.0);
  v_color = a_color;
  v_texCoord = a_texCoord;
}
)";

// The vertex colour multiplies the texel, so white (1, 1, 1, 1) leaves the picture unchanged, and
// an alpha of 0.5 halves the texel's alpha.
const char* kTexturedFragment = R"(
precision mediump float;
uniform sampler2D u_texture;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// Points have an undefined size unless the vertex shader writes one.
const char* kFlatVertex = R"(
attribute vec2 a_position;
uniform mat4 u_MVPMatrix;
void main() {
  gl_Position = u_MVPMatrix * vec4(a_position, 0.0, 1.0);
  gl_PointSize = 1.0;
}
)";

const char* kFlatFragment = R"(
precision mediump float;
uniform vec4 u_color;
void main() {
  gl_FragColor = u_color;
}
)";

// Colours reach the fragments exactly as given (a constant across each shape).
const char* kColorDepthVertex = R"(
attribute vec3 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
uniform vec2 u_depth;
varying vec4 v_color;
void main() {
  gl_Position = u_MVPMatrix * vec4(a_position.xy, 0.0, 1.0);
  gl_Position.z = u_depth.x - a_position.z * u_depth.y;
  gl_PointSize = 1.0;
  v_color = a_color;
}
)";

const char* kColorDepthFragment = R"(
precision mediump float;
varying vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

// GL's log length counts the terminating zero, so a length of 1 is an empty log. Trailing line
// ends are cut and inner ones become spaces, which keeps the message on one log line.
std::string infoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return "no details";
  std::vector<char> text(static_cast<size_t>(length));
  if (isProgram) glGetProgramInfoLog(object, length, nullptr, text.data());
  else glGetShaderInfoLog(object, length, nullptr, text.data());
  std::string s(text.data());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// Returns a shader the caller must delete, or 0 once the reason is logged and the failed object is
// deleted.
GLuint compile(GLenum type, const std::string& source, const std::string& name) {
  GLuint shader = glCreateShader(type);
  if (!shader) {
    engineLog("shader program %s: no shader object (is a GL context current?)", name.c_str());
    return 0;
  }
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    engineLog("shader program %s: %s shader does not compile: %s", name.c_str(),
              type == GL_VERTEX_SHADER ? "vertex" : "fragment", infoLog(shader, false).c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GLProgram::GLProgram(std::string vertexSource, std::string fragmentSource, std::string name)
    : vertexSource_(std::move(vertexSource)),
      fragmentSource_(std::move(fragmentSource)),
      name_(std::move(name)) {}

// GL objects belong to their context and go with it; the cache outlives every context.
GLProgram::~GLProgram() = default;

bool GLProgram::build() {
  if (built_) return !failed_;
  built_ = true;
  // Failure is assumed until the link succeeds, so the early returns below leave it recorded and
  // later calls neither retry nor log again.
  failed_ = true;
  GLuint vs = compile(GL_VERTEX_SHADER, vertexSource_, name_);
  // A failed vertex shader skips the fragment shader, so just one error is logged.
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragmentSource_, name_) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Attribute slots take effect at link time, so these bindings must come before glLinkProgram.
  glBindAttribLocation(program, kAttribPosition, "a_position");
  glBindAttribLocation(program, kAttribColor, "a_color");
  glBindAttribLocation(program, kAttribTexCoord, "a_texCoord");
  glLinkProgram(program);
  // An attached shader is only marked for deletion here; GL frees it when the program goes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    engineLog("shader program %s does not link: %s", name_.c_str(), infoLog(program, true).c_str());
    glDeleteProgram(program);
    return false;
  }
  handle_ = program;
  mvpLocation_ = glGetUniformLocation(program, kUniformMVPMatrix);
  GLint sampler = glGetUniformLocation(program, "u_texture");
  if (sampler >= 0) {
    // glUniform1i writes to the current program, hence the switch. A first build through a uniform
    // look-up can therefore change which program is current.
    glUseProgram(program);
    glUniform1i(sampler, 0);
  }
  failed_ = false;
  return true;
}

bool GLProgram::use() {
  if (!build()) return false;
  glUseProgram(handle_);
  return true;
}

// Absent names are remembered too, as -1, so they are not asked of GL again.
GLint GLProgram::getUniformLocation(const char* name) {
  if (!build()) return -1;
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  GLint loc = glGetUniformLocation(handle_, name);
  uniforms_[name] = loc;
  return loc;
}

void GLProgram::setUniformsForBuiltins() {
  Director* d = Director::getInstance();
  // Projection stands on the left because vectors are columns: the model-view matrix applies
  // first.
  setUniformsForBuiltins(d->getMatrix(MatrixStackType::Projection) *
                         d->getMatrix(MatrixStackType::ModelView));
}

// The upload goes to whichever program is current, so call use() on this one first.
void GLProgram::setUniformsForBuiltins(const Mat4& modelViewProjection) {
  if (!build() || mvpLocation_ < 0) return;
  glUniformMatrix4fv(mvpLocation_, 1, GL_FALSE, modelViewProjection.m);
}

void GLProgram::forgetContext() {
  handle_ = 0;
  mvpLocation_ = -1;
  built_ = false;
  failed_ = false;
  // Locations belong to one linked program, and a rebuild may number them differently.
  uniforms_.clear();
}

GLProgramCache* GLProgramCache::getInstance() {
  static GLProgramCache cache;
  return &cache;
}

GLProgramCache::GLProgramCache() {
  addProgram(GLProgram::kPositionTextureColor,
             std::make_unique<GLProgram>(kTexturedVertex, kTexturedFragment,
                                         GLProgram::kPositionTextureColor));
  addProgram(GLProgram::kPositionUColor,
             std::make_unique<GLProgram>(kFlatVertex, kFlatFragment, GLProgram::kPositionUColor));
  addProgram(GLProgram::kPositionColorDepth,
             std::make_unique<GLProgram>(kColorDepthVertex, kColorDepthFragment,
                                         GLProgram::kPositionColorDepth));
}

GLProgram* GLProgramCache::getProgram(const std::string& key) {
  auto it = programs_.find(key);
  return it == programs_.end() ? nullptr : it->second.get();
}

// Replacing a key destroys the former program, so pointers getProgram returned for it become
// invalid.
void GLProgramCache::addProgram(const std::string& key, std::unique_ptr<GLProgram> program) {
  programs_[key] = std::move(program);
}

void GLProgramCache::forgetContext() {
  ++contextGeneration_;
  for (auto& kv : programs_) kv.second->forgetContext();
}

}  // namespace zd
