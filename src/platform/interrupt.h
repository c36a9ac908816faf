// Interruption: a flag that the run looks at after each console line and
// after each file operation.  The host raises it (process.h).
#ifndef TALLIX_PLATFORM_INTERRUPT_H_
#define TALLIX_PLATFORM_INTERRUPT_H_

namespace tallix {

class Interrupt {
 public:
  virtual ~Interrupt() = default;
  virtual bool Pending() const = 0;
};

// Never pending.
class NoInterrupt : public Interrupt {
 public:
  bool Pending() const override { return false; }
};

}  // namespace tallix

#endif  // TALLIX_PLATFORM_INTERRUPT_H_
