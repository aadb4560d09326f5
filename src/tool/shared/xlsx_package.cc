#include "tool/shared/xlsx_package.h"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "tool/shared/tool.h"

namespace tool {
namespace {

// Nothing is thrown through expat's frames: a handler's exception stops the parser and is
// thrown again once it has returned.
struct ParseContext {
  XmlHandler* handler;
  XML_Parser parser;
  std::exception_ptr thrown;
  template <typename Call>
  static void guarded(void* data, const Call& call) {
    auto* context = static_cast<ParseContext*>(data);
    if (context->thrown) return;  // the calls expat still makes once stopped
    try {
      call(*context->handler);
    } catch (...) {
      context->thrown = std::current_exception();
      XML_StopParser(context->parser, XML_FALSE);
    }
  }
};

}  // namespace

// The local part of a name expat gives as "namespace|local".
std::string_view xml_local(const XML_Char* name) {
  std::string_view n(name);
  const size_t bar = n.rfind('|');
  return bar == std::string_view::npos ? n : n.substr(bar + 1);
}

// An attribute's value by its local name ("" when it is not there).
std::string_view xml_attribute(const XML_Char** attributes, std::string_view name) {
  for (size_t i = 0; attributes[i] != nullptr; i += 2)
    if (xml_local(attributes[i]) == name) return attributes[i + 1];
  return {};
}

XlsxPackage::XlsxPackage(int fd, const std::string& name) : name_(name) {
  const int own = ::dup(fd);
  if (own < 0) throw ToolError(kBadUsage, name + ": " + std::strerror(errno));
  int error = 0;
  zip_ = zip_fdopen(own, ZIP_RDONLY, &error);
  if (zip_ == nullptr) {
    ::close(own);
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    const std::string said = zip_error_strerror(&why);
    zip_error_fini(&why);
    throw ToolError(kBadUsage, name + ": not a workbook (.xlsx is a zip file): " + said);
  }
}

XlsxPackage::~XlsxPackage() { zip_discard(zip_); }

bool XlsxPackage::has(const std::string& part) const {
  return zip_name_locate(zip_, part.c_str(), 0) >= 0;
}

void XlsxPackage::parse(const std::string& entry, XmlHandler& handler) const {
  zip_file_t* file = zip_fopen(zip_, entry.c_str(), 0);
  if (file == nullptr)
    throw ToolError(kBadUsage, name_ + ": not a workbook: no " + entry + " in it");
  XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
  struct Closer {
    zip_file_t* file;
    XML_Parser parser;
    ~Closer() {
      zip_fclose(file);
      XML_ParserFree(parser);
    }
  } closer{file, parser};
  ParseContext context{&handler, parser, nullptr};
  XML_SetUserData(parser, &context);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        ParseContext::guarded(data, [&](XmlHandler& h) { h.start(xml_local(name), attributes); });
      },
      [](void* data, const XML_Char* name) {
        ParseContext::guarded(data, [&](XmlHandler& h) { h.end(xml_local(name)); });
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    ParseContext::guarded(
        data, [&](XmlHandler& h) { h.text(std::string_view(text, static_cast<size_t>(length))); });
  });
  // A workbook's parts have no document type, and so no entities of their own.
  XML_SetStartDoctypeDeclHandler(
      parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        XML_StopParser(static_cast<ParseContext*>(data)->parser, XML_FALSE);
      });
  std::vector<char> piece(size_t{1} << 16);
  for (;;) {
    const zip_int64_t got = zip_fread(file, piece.data(), piece.size());
    if (got < 0) throw ToolError(kBadUsage, name_ + ": " + entry + ": " + zip_file_strerror(file));
    if (XML_Parse(parser, piece.data(), static_cast<int>(got), got == 0) != XML_STATUS_OK) {
      if (context.thrown) std::rethrow_exception(context.thrown);
      const XML_Error error = XML_GetErrorCode(parser);
      throw ToolError(
          kBadUsage, name_ + ": " + entry + ":" + std::to_string(XML_GetCurrentLineNumber(parser)) +
                         ":" + std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ": " +
                         (error == XML_ERROR_ABORTED ? "a document type, which a workbook "
                                                       "never holds"
                                                     : XML_ErrorString(error)));
    }
    if (got == 0) break;
  }
}

// A part's place in the container: `target` as a relationship of the part `from` names it.
std::string part_path(const std::string& from, std::string_view target) {
  std::vector<std::string> parts;
  std::string path;
  if (!target.empty() && target.front() == '/') {
    path = std::string(target.substr(1));
  } else {
    const size_t slash = from.rfind('/');
    path = (slash == std::string::npos ? "" : from.substr(0, slash + 1)) + std::string(target);
  }
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

void Relationships::start(std::string_view name, const XML_Char** attributes) {
  if (name != "Relationship") return;
  std::string_view type = xml_attribute(attributes, "Type");
  type.remove_prefix(std::min(type.size(), type.rfind('/') + 1));
  all.push_back({std::string(xml_attribute(attributes, "Id")), std::string(type),
                 std::string(xml_attribute(attributes, "Target"))});
}

const Relationships::One* Relationships::find(std::string_view kind, std::string_view id) const {
  for (const One& one : all)
    if (one.kind == kind && (id.empty() || one.id == id)) return &one;
  return nullptr;
}

Relationships relationships_of(const XlsxPackage& package, const std::string& part) {
  const size_t slash = part.rfind('/');
  const std::string rels = (slash == std::string::npos ? "" : part.substr(0, slash + 1)) +
                           "_rels/" + part.substr(slash + 1) + ".rels";
  Relationships r;
  if (package.has(rels)) package.parse(rels, r);
  return r;
}

}  // namespace tool
