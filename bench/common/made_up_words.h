#pragma once

// Words of a made-up language for the history benchmarks: enough distinct
// terms for a realistic full-text index, Zipf-like so low indexes are
// common words, whole Cyrillic and Latin letters so every word is valid
// UTF-8. Seeded, so every run searches the same database.

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace sorrelvox::bench {

class MadeUpWords {
 public:
  MadeUpWords() : random_(42) {
    const std::vector<std::string> letters = {"а", "б", "в", "г", "д", "е", "к", "л", "м", "н",
                                              "о", "п", "р", "с", "т", "у", "a", "e", "i", "o",
                                              "u", "b", "c", "d", "f", "g", "k", "m", "n", "p"};
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      const int length = 3 + static_cast<int>(random_() % 8);
      for (int k = 0; k < length; ++k)
        word += letters[random_() % letters.size()];
      vocabulary_.push_back(word);
    }
  }
  const std::string& pick() {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    return vocabulary_[static_cast<std::size_t>(std::pow(u, 3.0) * (vocabulary_.size() - 1))];
  }
  std::string sentence() {
    std::string text;
    const int count = 8 + static_cast<int>(random_() % 25);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += pick();
    }
    return text;
  }

 private:
  std::mt19937 random_;
  std::vector<std::string> vocabulary_;
};

}  // namespace sorrelvox::bench
