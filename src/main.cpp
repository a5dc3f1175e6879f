// Entry point: the shell as a GtkApplication.
#include "platform/gtk/gtk_application.h"

int main(int argc, char** argv) { return kiv::gtk::runApplication(argc, argv); }
