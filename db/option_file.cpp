#include "db/option_file.h"

#include "config/settings_file.h"

void applySettingsFile(MYSQL* connection) {
    if (!runSettings.present) return;
    mysql_options(connection, MYSQL_READ_DEFAULT_FILE, runSettings.path);
    mysql_options(connection, MYSQL_READ_DEFAULT_GROUP, kSettingsGroup);
    // Set before the library reads the file, which skips a bare option line:
    // so the bare line that means "on" in every option file means it here.
    // A 0 in the file still turns it off (the settings reader has made sure
    // that the file's last word and the library's agree).
    if (runSettings.verifyServerCert) {
        my_bool verify = 1;
        mysql_options(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
}
