// Hands the operator's settings file to the client library.
#pragma once

#include <mysql.h>

// Lets the library read the run's settings file (runSettings) when the
// connection is made: its [client] groups and [moltrabeck]. Arguments
// given to mysql_real_connect (login, password, a non-empty host) still win
// over the same options in the file. Without a file nothing is set.
void applySettingsFile(MYSQL* connection);
