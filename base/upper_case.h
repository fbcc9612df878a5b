#pragma once

// Upper-cases a to z in place (no locale); returns text.
char* strUpper(char* text);
