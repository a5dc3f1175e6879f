// Entry point: the shell as a GtkApplication.
#include "platform/gtk/gtk_application.h"

int main() { return kiv::gtk::runApplication(); }
