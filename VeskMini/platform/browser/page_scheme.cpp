/*
 * Serves files of registered folders to WebKit under the custom scheme, giving each folder a short
 * id that stands as the URI's host. PageSchemeUri hands out the ids and builds escaped URIs; when
 * WebKit later asks for one, ServeRequest has PageSchemeFile turn it back into a path and streams
 * the file. Both directions share one table behind a mutex, so a URI resolves only after
 * PageSchemeUri has registered its folder in this process.
 */
#include "platform/browser/page_scheme.h"

#include "platform/win32/files.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <map>
#include <mutex>

namespace {

// The two maps mirror each other and change together under the mutex; entries are never removed.
struct Folders {
    std::mutex mutex;
    std::map<std::string, std::string> byId;
    std::map<std::string, std::string> idOf;
};

Folders& Served()
{
    static Folders* folders = new Folders;
    return *folders;
}

std::string Escaped(const std::string& path)
{
    char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

void ServeRequest(WebKitURISchemeRequest* request, gpointer)
{
    const std::string file = PageSchemeFile(webkit_uri_scheme_request_get_uri(request));
    gchar* data = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (file.empty() || !g_file_get_contents(file.c_str(), &data, &size, &error)) {
        // An empty path skips the read and leaves the error unset, while a failed read sets its
        // own.
        if (!error)
            error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    gchar* type = g_content_type_guess(file.c_str(), reinterpret_cast<const guchar*>(data), size, nullptr);
    gchar* mime = g_content_type_get_mime_type(type);
    // The stream takes over the file's buffer and releases it with g_free, so the buffer is not
    // freed here.
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime);
    g_object_unref(stream);
    g_free(mime);
    g_free(type);
}

}  // namespace

std::string PageSchemeUri(const std::string& folder, const std::string& fileName)
{
    std::string id;
    {
        std::lock_guard<std::mutex> lock(Served().mutex);
        auto it = Served().idOf.find(folder);
        if (it != Served().idOf.end()) {
            id = it->second;
        } else {
            // As the table only grows, its size gives a fresh id: the first folder is f1, the
            // second f2.
            id = "f" + std::to_string(Served().byId.size() + 1);
            Served().byId[id] = folder;
            Served().idOf[folder] = id;
        }
    }
    return std::string(bridge::kPageScheme) + "://" + id + "/" + Escaped(fileName);
}

std::string PageSchemeFile(const std::string& uri)
{
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return std::string();
    std::string folder;
    const char* host = g_uri_get_host(parsed);
    const char* path = g_uri_get_path(parsed);
    const bool ours = g_strcmp0(g_uri_get_scheme(parsed), bridge::kPageScheme) == 0 && host;
    if (ours) {
        std::lock_guard<std::mutex> lock(Served().mutex);
        auto it = Served().byId.find(host);
        if (it != Served().byId.end())
            folder = it->second;
    }
    char* unescaped = path ? g_uri_unescape_string(path, nullptr) : nullptr;
    const std::string relative = unescaped ? unescaped : "";
    g_free(unescaped);
    g_uri_unref(parsed);
    if (folder.empty())
        return std::string();
    // The canonical file must lie inside the canonical folder: no "..", no link out of it.
    const std::string file = CanonicalPath(folder + "/" + relative);
    // The slash belongs to the comparison: for the folder /a/pages it turns down /a/pages2/x,
    // which shares only the bare prefix.
    return file.compare(0, folder.size() + 1, folder + "/") == 0 ? file : std::string();
}

bool IsPageSchemeUri(const char* uri)
{
    const size_t length = sizeof bridge::kPageScheme - 1;
    // Without the colon test a longer scheme such as vesk-pages: would match on its first nine
    // characters.
    return uri && std::strncmp(uri, bridge::kPageScheme, length) == 0 && uri[length] == ':';
}

void RegisterPageScheme(WebKitWebContext* context)
{
    webkit_web_context_register_uri_scheme(context, bridge::kPageScheme, ServeRequest, nullptr, nullptr);
    // Pages of other schemes may neither link to nor load a local scheme's documents.
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                         bridge::kPageScheme);
}
