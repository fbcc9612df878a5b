#include "tests/differential/booking_files.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

// A generator of its own (splitmix64) rather than the standard library's
// distributions, whose results differ between library implementations.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // True in about `percent` of the calls.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& values) {
        return values[below(values.size())];
    }

private:
    std::uint64_t state_;
};

std::string twoDigits(std::size_t value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

std::string fitted(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

// The key of a booking as the generator chose it; a repeat in the file or a
// booking stored before the run uses the same key again.
struct Key {
    std::string badge;
    std::string reader;
    std::size_t second = 0;  // the booking's time: seconds after the first booking
    std::string oddTime;     // a time no calendar has, in place of `second`, when set
    int timeForm = 0;        // dta: 1 the time one digit short, 2 with a letter behind
};

// The same booking written otherwise: a text that a typed or padded key
// column takes for the same value (reader 5x, " 5" or 05 for 5 in an INT
// column, a time one digit short or with a letter behind for a DATETIME
// one, a badge with a trailing blank for a CHAR one and for the pad-space
// comparison of the example schema), although the text itself differs or
// a strict server refuses it.
Key variantOf(Random& random, Key key, bool dta) {
    const char digit = key.reader.empty() ? '1' : key.reader.back();
    const std::string d(1, digit);
    switch (random.below(dta ? 4 : 2)) {
    case 0:
        key.reader = dta ? random.pick(std::vector<std::string>{d + "x", " " + d, "0" + d, d + " "})
                         : random.pick(std::vector<std::string>{" " + d, d + "x", d + " "});
        break;
    case 1:
        if (dta) {
            key.timeForm = 1 + static_cast<int>(random.below(2));
        } else {
            key.reader = d + "x";
        }
        break;
    default:
        key.badge += " ";
        break;
    }
    return key;
}

// Bytes outside ASCII as the Windows code page of the sites writes them
// (umlauts, sharp s, a euro sign, a no-break space).
const std::vector<std::string> kHighBytes = {"\xE4", "\xF6", "\xFC", "\xDF", "\xC4", "\x80", "\xA0"};

std::string plainBadge(Random& random, std::size_t n, std::size_t width) {
    std::string badge = "B" + std::to_string(n);
    switch (random.below(40)) {
    case 0:
    case 1:
        badge.insert(1, random.pick(kHighBytes));
        break;
    case 2:
        badge += random.pick(kHighBytes);
        break;
    case 3:
        badge = std::string(width + 5, 'L') + std::to_string(n);  // longer than the field
        break;
    case 4:
        badge = "O'" + std::to_string(n);
        break;
    case 5:
        badge = "\xC4\xD6\xDC" + std::to_string(n);
        break;
    default:
        break;
    }
    return badge;
}

// A new key, or one that shares the first six characters of an earlier
// badge at the same time and reader (a prefix key cannot tell them apart),
// or that differs from it by trailing blanks only.
Key newKey(Random& random, const std::vector<Key>& earlier, std::size_t n, std::size_t width,
           const std::vector<std::string>& readers, const std::vector<std::string>& oddReaders,
           const std::vector<std::string>& oddTimes, bool trailingBlanksKept, bool plain) {
    if (!plain && !earlier.empty() && random.chance(4)) {
        Key sibling = earlier[random.below(earlier.size())];
        std::string stem = sibling.badge.substr(0, 6);
        stem.resize(6, 'P');
        const std::size_t kind = random.below(3);
        if (kind == 0) sibling.badge = stem;
        if (kind == 1) sibling.badge = stem + std::to_string(n % 10);
        if (kind == 2) sibling.badge = trailingBlanksKept ? sibling.badge + " " : stem + "Q" + std::to_string(n % 10);
        if (sibling.badge.size() > width) sibling.badge.resize(width);
        return sibling;
    }
    Key key;
    key.badge = plainBadge(random, n, width);
    if (plain) key.badge = "B" + std::to_string(n);
    if (key.badge.size() > width && width < 20) key.badge.resize(width);
    key.reader = !plain && random.chance(5) ? random.pick(oddReaders) : random.pick(readers);
    key.second = n * 7 + random.below(7);
    if (!plain && random.chance(2)) key.oddTime = random.pick(oddTimes);
    return key;
}

// DDMMYYhhmmss of the fixed-width records: from the 1st of March 2024 on.
std::string fixedDateTime(const Key& key) {
    if (!key.oddTime.empty()) return key.oddTime;
    const std::size_t s = key.second;
    return twoDigits(1 + s / 86400 % 28) + "0324" + twoDigits(s / 3600 % 24) + twoDigits(s / 60 % 60) +
           twoDigits(s % 60);
}

// A file's keys: repeats of its own, keys stored before, fresh ones.
struct Plan {
    std::vector<Key> keys;         // one per booking of the file, in order
    std::vector<Key> stored;       // keys stored before the run
    std::size_t repeats = 0;       // bookings that repeat one of the same file
    std::size_t storedBefore = 0;  // bookings of the file stored before the run
};

// A plain plan (plain) repeats no booking of the file and writes no odd
// key: nothing but the stored bookings keeps its batches from growing.
Plan planKeys(Random& random, std::size_t count, std::size_t width, const std::vector<std::string>& readers,
              const std::vector<std::string>& oddReaders, const std::vector<std::string>& oddTimes,
              bool trailingBlanksKept, bool plain = false) {
    Plan plan;
    std::vector<Key> distinct;
    const unsigned repeatPercent = plain ? 0 : static_cast<unsigned>(random.below(25));
    const unsigned storedPercent = static_cast<unsigned>(random.below(60));
    for (std::size_t n = 0; n < count; ++n) {
        if (!distinct.empty() && random.chance(repeatPercent)) {
            const Key& earlier = distinct[random.below(distinct.size())];
            plan.keys.push_back(random.chance(20) ? variantOf(random, earlier, trailingBlanksKept) : earlier);
            ++plan.repeats;
            continue;
        }
        Key key = newKey(random, distinct, n, width, readers, oddReaders, oddTimes, trailingBlanksKept, plain);
        distinct.push_back(key);
        if (random.chance(storedPercent)) {
            plan.stored.push_back(key);
            ++plan.storedBefore;
            if (!plain && random.chance(20)) key = variantOf(random, key, trailingBlanksKept);
        }
        plan.keys.push_back(key);
    }
    // Stored bookings the file does not hold, between the file's times.
    for (std::size_t n = 0; n < count / 10; ++n) {
        Key other;
        other.badge = "V" + std::to_string(n);
        other.reader = random.pick(readers);
        other.second = random.below(count * 7 + 1);
        plan.stored.push_back(other);
    }
    return plan;
}

std::size_t bookingCount(Random& random) {
    if (random.chance(15)) return 600 + random.below(2400);
    return 1 + random.below(300);
}

std::string summaryOf(const Plan& plan, const std::string& extra) {
    return std::to_string(plan.keys.size()) + " bookings, " + std::to_string(plan.repeats) + " repeated in the file, " +
           std::to_string(plan.storedBefore) + " stored before, " + std::to_string(plan.stored.size()) +
           " rows stored before" + extra;
}

// --- dta -------------------------------------------------------------------

std::string dtaTime(const Key& key) {
    if (!key.oddTime.empty()) return "2024" + key.oddTime;
    const std::string dt = fixedDateTime(key);  // DDMMYYhhmmss
    const std::string time = "20" + dt.substr(4, 2) + dt.substr(2, 2) + dt.substr(0, 2) + dt.substr(6, 6);
    if (key.timeForm == 1) return time.substr(0, 13);
    if (key.timeForm == 2) return time + "x";
    return time;
}

// What a dta line may be: anything, an ordinary booking, or an ordinary
// booking that every column of the example schema takes.
enum class DtaKind { Any, Ordinary, Plain };

std::string dtaLine(Random& random, const Key& key, DtaKind lineKind) {
    const bool ordinaryOnly = lineKind != DtaKind::Any;
    // Another terminal now and then, the same for every line of the key:
    // a repeat or a stored booking is the same booking.
    const std::string terminal = key.second % 37 == 11 ? "T2" : "T1";
    const std::string time = dtaTime(key);
    const std::string date = time.substr(0, 8);
    std::string art = random.pick(std::vector<std::string>{"KO", "GE", "PA", "KO", "GE", "PA", "K05", "UEG"});
    std::string era = random.chance(50) ? "000" : "100";
    std::string so = "SO=12";
    const std::size_t kind = ordinaryOnly ? 99 : random.below(60);
    if (kind < 4) {
        // canteen bookings, which go to the canteen hand-off
        art = random.pick(std::vector<std::string>{"K01", "K02", "K03"});
        so = random.chance(50) ? "SO=37136" : "SO=36292";
    } else if (kind < 6) {
        art = "K02";  // a canteen code with another SO: an ordinary booking
    } else if (kind < 9) {
        so = random.pick(std::vector<std::string>{"SO=", "XX", "SO=1234567890123", "so=5"});
    } else if (kind < 11) {
        era = random.pick(std::vector<std::string>{"10", "1000", ""});
    } else if (kind < 35) {
        art = random.pick(std::vector<std::string>{"KOM", "GEH", "UEG", "PA", "KO", "GE", "ABCDE", "K\xFC"});
    }
    std::string line =
        terminal + "," + key.reader + "," + key.badge + "," + date + "," + time + "," + art + "," + era + "," + so;
    const std::size_t extension = random.below(20);
    if (extension == 0) line += ",Kostenstelle=200";
    if (extension == 1) line += ",Kostenstelle=999";
    if (extension == 2) line += ",VonBis=07:00-15:30";
    if (extension == 3 && lineKind != DtaKind::Plain) line += ",VonBis=" + std::string(120 + random.below(60), 'v');
    if (extension == 4) line += ",VonBis=Fr\xFCh";
    return line;
}

std::string dtaFaultyLine(Random& random, std::size_t n) {
    switch (random.below(6)) {
    case 0:
        return "T1,1,F" + std::to_string(n) + ",20240301";
    case 1:
        return "";
    case 2:
        return "   ";
    case 3:
        // longer than the line buffer: its rest is read as a line of its own
        return "T1,1,W" + std::to_string(n) + ",20240301,20240301000000,K05,000,SO=12,VonBis=" + std::string(520, 'w');
    case 4:
        return "\"T1\",\"1\",\"Q,\"\"" + std::to_string(n) + "\",20240301,20240301000001,K05,000,SO=12";
    default:
        return "T1;1;S" + std::to_string(n) + ";20240301";
    }
}

// A plain file holds ordinary bookings only, some stored before: nothing
// but the condition's own refusals (three-character booking types in
// narrowed columns, for example) keeps its batches from growing.
GeneratedFiles dtaFiles(Random& random, bool plain) {
    const std::vector<std::string> readers = {"1", "2", "3"};
    const std::vector<std::string> oddReaders = {"5x", "", " 2", "07", "1234567", "0", "-1"};
    const std::vector<std::string> oddTimes = {"03010800001", "0301080000x", "0231080000", "030108000000000000000"};
    const std::size_t count = plain ? 600 + random.below(400) : bookingCount(random);
    const Plan plan = planKeys(random, count, 60, readers, oddReaders, oddTimes, true, plain);
    const std::string end = random.chance(50) ? "\r\n" : "\n";
    GeneratedFiles files;
    for (const Key& key : plan.stored) files.before += dtaLine(random, key, DtaKind::Ordinary) + end;
    std::size_t faulty = 0;
    for (std::size_t n = 0; n < plan.keys.size(); ++n) {
        if (plain) {
            files.file += dtaLine(random, plan.keys[n], DtaKind::Plain) + end;
            continue;
        }
        if (random.chance(2)) {
            files.file += dtaFaultyLine(random, n) + end;
            ++faulty;
        }
        files.file += dtaLine(random, plan.keys[n], DtaKind::Any) + end;
    }
    files.bookings = plan.keys.size();
    files.crlf = end == "\r\n";
    files.summary = summaryOf(plan, ", " + std::to_string(faulty) + " faulty lines, " +
                                        (end == "\n" ? std::string("LF") : std::string("CR LF")) + " line ends" +
                                        (plain ? ", plain bookings" : ""));
    return files;
}

// --- fixed-width types -----------------------------------------------------

const std::vector<std::string> kOddDateTimes = {"310224080000", "0103240830x5", "000000000000", "010324250000"};

// A badge field of 13 bytes: most badges fit; a longer one is cut, as a
// terminal's field would cut it.
std::string badgeField(const std::string& badge) {
    return fitted(badge, 13);
}

std::string record62p(Random& random, const Key& key, std::size_t n) {
    std::string lfn = std::to_string(n % 1000);
    lfn = std::string(3 - lfn.size(), '0') + lfn;
    const std::string erq = random.chance(95) ? "AB" : "\xE4\xF6";
    const char era = random.chance(95) ? 'X' : '\xDF';
    return fixedDateTime(key) + lfn + fitted(key.reader, 2) + erq + badgeField(key.badge) + era;
}

std::string record50p(Random& random, const Key& key) {
    const std::string number = random.chance(90)
                                   ? random.pick(std::vector<std::string>{"0000100", "0000200", "   200 "})
                                   : random.pick(std::vector<std::string>{"0000999", "abc    ", "       "});
    return badgeField(key.badge) + fixedDateTime(key) + number;
}

std::string record40p(Random& random, const Key& key, bool ordinaryOnly) {
    std::string codes = "3377700G9";     // 3 and 7 have booking types; 0, 9 and G have none
    if (!ordinaryOnly) codes += "Kgg ";  // K: canteen; g and blank: no function key
    const char code = codes[random.below(codes.size())];
    const char ber = random.chance(50) ? '1' : '0';
    return badgeField(key.badge) + fixedDateTime(key) + code + fitted(key.reader, 2) + ber;
}

GeneratedFiles fixedWidthFiles(Random& random, const std::string& type, bool plain) {
    const std::vector<std::string> readers = {"01", "02", "03"};
    const std::vector<std::string> oddReaders = {"5x", " 3", "  ", "33", "00"};
    const std::size_t count = plain ? 600 + random.below(400) : bookingCount(random);
    const Plan plan = planKeys(random, count, 13, readers, oddReaders, kOddDateTimes, false, plain);
    GeneratedFiles files;
    auto record = [&](const Key& key, std::size_t n, bool ordinaryOnly) {
        if (type == "62p") return record62p(random, key, n);
        if (type == "50p") return record50p(random, key);
        return record40p(random, key, ordinaryOnly);
    };
    for (std::size_t n = 0; n < plan.stored.size(); ++n) files.before += record(plan.stored[n], n, true);
    for (std::size_t n = 0; n < plan.keys.size(); ++n) files.file += record(plan.keys[n], n, plain);
    std::string extra = plain ? ", plain bookings" : "";
    // Now and then a file whose length is no whole number of records, which
    // the tool refuses as a whole.
    if (!plain && random.chance(4)) {
        files.file += "0103";
        extra = ", a broken last record";
    }
    files.bookings = plan.keys.size();
    files.summary = summaryOf(plan, extra);
    return files;
}

}  // namespace

const std::vector<std::string>& generatedTypes() {
    static const std::vector<std::string> types = {"dta", "40p", "50p", "62p"};
    return types;
}

const std::vector<GeneratedCase>& largerCases() {
    static const std::vector<GeneratedCase> cases = {{"dta", 1, true}};
    return cases;
}

GeneratedFiles generateFiles(const std::string& type, std::uint64_t seed, bool plain) {
    // The type goes into the stream, so that the types of one seed differ.
    std::uint64_t mixed = seed * 0x100000001B3ULL;
    for (char c : type) mixed = (mixed ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    if (plain) mixed = ~mixed;
    Random random(mixed);
    GeneratedFiles files = type == "dta" ? dtaFiles(random, plain) : fixedWidthFiles(random, type, plain);
    files.type = type;
    files.debug = random.chance(30);
    if (files.debug) files.summary += ", debug mode";
    return files;
}
