// The smallest WebKitGTK program that shows the splash page the way the shell does: a 1280x840 window,
// the page's files served from an "app" scheme, nothing else. The start-up and memory benchmarks
// measure the shell against it, so anything added here makes the shell look better than it is.
//
// usage: baseline_webview UI_DIR   (the folder with index.html, strings.js and icon.svg)
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

typedef struct {
  const char* root;  // folder of the page's files
} SchemeRoot;

static const char* content_type_for(const char* name) {
  if (g_str_has_suffix(name, ".html")) return "text/html";
  if (g_str_has_suffix(name, ".js")) return "text/javascript";
  if (g_str_has_suffix(name, ".svg")) return "image/svg+xml";
  if (g_str_has_suffix(name, ".css")) return "text/css";
  return "application/octet-stream";
}

static void serve_app_scheme(WebKitURISchemeRequest* request, gpointer user_data) {
  const SchemeRoot* root = user_data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || strcmp(path, "/") == 0) path = "/index.html";
  // Only plain file names of the page's own folder; no climbing out of it.
  const char* name = path + 1;
  if (strchr(name, '/') || strcmp(name, "..") == 0 || strcmp(name, ".") == 0) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  g_autofree char* file = g_build_filename(root->root, name, NULL);
  g_autofree char* contents = NULL;
  gsize length = 0;
  g_autoptr(GError) error = NULL;
  if (!g_file_get_contents(file, &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(g_steal_pointer(&contents), (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, content_type_for(name));
}

static gboolean quit_on_signal(gpointer user_data) {
  gtk_main_quit();
  (void)user_data;
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s UI_DIR\n", argv[0]);
    return 2;
  }
  SchemeRoot root = {.root = argv[1]};
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve_app_scheme, &root, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "app");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Mekado");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);

  g_unix_signal_add(SIGTERM, quit_on_signal, NULL);
  g_unix_signal_add(SIGINT, quit_on_signal, NULL);
  gtk_main();
  return 0;
}
