// The bulletin layer's pieces for other programs, as plain commands, for
// tests that hold them against independent readers (Python's json module,
// iconv, a browser):
//
//   tallix-pieces json < DESCRIPTION   the JSON object of the lists described
//   tallix-pieces utf8 < BULLETIN      the UTF-8 copy
//   tallix-pieces web DIR BULLETIN     index.html and a page of every list,
//                                      each showing BULLETIN
//   tallix-pieces logo ART HEADER      the header with ART as its logo, each
//                                      chunk with its line end; status 1 and
//                                      the words of its refusal for art that
//                                      does not fit
//
// A description holds a line a field; texts as "x" and their bytes in
// hexadecimal, figures as C reads them (hexadecimal floats, nan, inf):
//
//   board x4d6f6f6e            (or "board -")
//   made Y M D h m s OFFSET
//   list KIND PERIOD SINCE x<left title> x<right title>   (SINCE: Y,M,D,h,m,s,OFFSET or
//   -) row left|right RANK x<name> VALUE                     (of the last list) totals UB
//   DB UF DF CALLS MESSAGES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "bulletin/companions.h"
#include "bulletin/json_lists.h"
#include "bulletin/logo.h"
#include "bulletin/utf8_copy.h"
#include "bulletin/web_index.h"

namespace tallix {
namespace {

std::string Bytes(const std::string& field) {
  std::string bytes;
  for (size_t i = 1; i + 1 < field.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16)));
  return bytes;
}

double Figure(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

JsonMoment Moment(std::istream& in) {
  JsonMoment m;
  in >> m.year >> m.month >> m.day >> m.hour >> m.minute >> m.second >>
      m.utc_offset_minutes;
  return m;
}

int Json() {
  JsonReport report;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "board") {
      std::string board;
      in >> board;
      if (board != "-") report.board = Bytes(board);
    } else if (what == "made") {
      report.made = Moment(in);
    } else if (what == "list") {
      std::string kind, period, since, left, right;
      in >> kind >> period >> since >> left >> right;
      JsonList list;
      for (ListKind k : kListKinds)
        if (KindName(k) == kind) list.kind = k;
      for (ListPeriod p : kListPeriods)
        if (PeriodName(p) == period) list.period = p;
      if (since != "-") {
        for (char& c : since)
          if (c == ',') c = ' ';
        std::istringstream moment(since);
        list.since = Moment(moment);
      }
      list.left.title = Bytes(left);
      list.right.title = Bytes(right);
      report.lists.push_back(list);
    } else if (what == "row") {
      std::string side, name, value;
      int rank = 0;
      in >> side >> rank >> name >> value;
      JsonList& list = report.lists.back();
      (side == "left" ? list.left : list.right)
          .rows.push_back({rank, Bytes(name), Figure(value)});
    } else if (what == "totals") {
      std::string f[6];
      for (std::string& field : f) in >> field;
      report.totals = {Figure(f[0]), Figure(f[1]), Figure(f[2]),
                       Figure(f[3]), Figure(f[4]), Figure(f[5])};
    }
  }
  std::cout << ListsJson(report);
  return 0;
}

int Utf8() {
  std::string bulletin{std::istreambuf_iterator<char>(std::cin), {}};
  std::cout << Utf8CopyOf(bulletin);
  return 0;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

int Web(const std::string& dir, const std::string& bulletin_path) {
  std::ifstream in(bulletin_path, std::ios::binary);
  std::string bulletin{std::istreambuf_iterator<char>(in), {}};
  std::vector<WebIndexEntry> lists;
  for (ListKind kind : kListKinds) {
    for (ListPeriod period : kListPeriods) {
      std::string title = "Top " + std::string(KindName(kind)) + ", " +
                          std::string(PeriodName(period)) + " \x82";
      lists.push_back({WebPageName(kind, period), title});
      if (!Write(dir + "/" + lists.back().page, WebPageOf(bulletin, title))) return 1;
    }
  }
  std::string index =
      WebIndexOf(std::string("Moonbase \x82"), {2027, 1, 3, 17, 49, 9, 60}, lists);
  return Write(dir + "/" + std::string(kWebIndexName), index) ? 0 : 1;
}

int LogoHeader(const std::string& art_path, const std::string& header_path) {
  std::ifstream in(art_path, std::ios::binary);
  std::string art{std::istreambuf_iterator<char>(in), {}};
  Logo logo;
  if (LogoRefusal refusal = ReadLogo(art, &logo)) {
    std::cerr << refusal.Words() << "\n";
    return 1;
  }
  std::string header;
  for (const std::string& chunk : LogoHeaderChunks(logo)) header += chunk + "\r\n";
  return Write(header_path, header) ? 0 : 1;
}

}  // namespace
}  // namespace tallix

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "json") return tallix::Json();
  if (command == "utf8") return tallix::Utf8();
  if (command == "web" && argc == 4) return tallix::Web(argv[2], argv[3]);
  if (command == "logo" && argc == 4) return tallix::LogoHeader(argv[2], argv[3]);
  std::cerr << "usage: tallix-pieces json|utf8|web DIR BULLETIN|logo ART HEADER\n";
  return 2;
}
