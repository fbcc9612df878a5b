#pragma once

struct Buchungssatz;

// The server's error number for a row whose key exists already.
constexpr int kDuplicateRow = 1062;

// 0 inserted, kDuplicateRow exists already, the server's error number, or -1.
int insertBewegung(const Buchungssatz& record);
