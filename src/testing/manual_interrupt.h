// For tests: an interruption raised by hand.
#ifndef TALLIX_TESTING_MANUAL_INTERRUPT_H_
#define TALLIX_TESTING_MANUAL_INTERRUPT_H_

#include "platform/interrupt.h"

namespace tallix {

class ManualInterrupt : public Interrupt {
 public:
  bool Pending() const override { return pending_; }
  void Set(bool pending) { pending_ = pending; }

 private:
  bool pending_ = false;
};

}  // namespace tallix

#endif  // TALLIX_TESTING_MANUAL_INTERRUPT_H_
