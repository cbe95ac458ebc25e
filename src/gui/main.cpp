// quorvex: the desktop wizard. Everything after the program name is one profile path, except
// a lone --help or --version, which print on standard output without opening a window.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/wizard_shell.h"
#include "gui/wizard_pages.h"

namespace {
const char k_usage[] =
    "Usage: quorvex [PROFILE]\n"
    "Moves a MySQL database to IBM DB2 in a wizard of five steps.\n"
    "\n"
    "  PROFILE     a conversion profile (.qvx): connects with its settings and converts at\n"
    "              once; the rest of the command line belongs to the path\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "The window's size and position and the last settings are kept in\n"
    "~/.config/Ferrovane/Tarnbridge.conf.\n";
}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(k_usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // "quorvex (Tarnbridge) 1.0"
        std::string version = wizard_version();
        size_t blank = version.find(' ');
        std::printf("quorvex (%s) %s\n", version.substr(0, blank).c_str(),
                    version.substr(blank + 1).c_str());
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Ferrovane");
    QApplication::setApplicationName("Tarnbridge");
    // The desktop entry quorvex.desktop: its name and icon belong to this window.
    QGuiApplication::setDesktopFileName("quorvex");
    QApplication::setWindowIcon(wizard_icon());
    std::string command_line;
    QStringList arguments = QApplication::arguments();
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (index > 1) command_line += ' ';
        command_line += arguments[index].toLocal8Bit().toStdString();
    }
    return quorvex_main(command_line);
}
