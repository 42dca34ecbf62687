// The thunk of glide_checked_call.h. Before the call it sets each register
// the callee must keep to a value of its own, after it compares them, the
// stack pointer against where the arguments began and the direction flag
// against clear, then gives the caller its own registers back.
#include "glide/glide_checked_call.h"

#if defined(__i386__)
asm(R"(
  .data
  .balign 4
checked_call_caller_stack: .long 0
checked_call_arguments_top: .long 0
  .text
  .globl _GlideCheckedCall
_GlideCheckedCall:
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl %esp, checked_call_caller_stack
  movl 20(%esp), %eax
  movl 24(%esp), %edx
  movl 28(%esp), %ecx
  movl 32(%esp), %ebx
  andl $-16, %esp
  subl %ebx, %esp
  movl %esp, checked_call_arguments_top
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%edx,%ecx,4)
  decl %ecx
  jmp 1b
2:
  movl $0x0EB0EB0E, %ebx
  movl $0x0E510E51, %esi
  movl $0x0ED10ED1, %edi
  movl $0x0EB90EB9, %ebp
  call *%eax
  movl %esp, %edx
  movl checked_call_caller_stack, %esp
  pushfl
  popl %ecx
  xorl %eax, %eax
  cmpl checked_call_arguments_top, %edx
  je 3f
  orl $1, %eax
3:
  cmpl $0x0EB0EB0E, %ebx
  je 4f
  orl $2, %eax
4:
  cmpl $0x0E510E51, %esi
  je 5f
  orl $4, %eax
5:
  cmpl $0x0ED10ED1, %edi
  je 6f
  orl $8, %eax
6:
  cmpl $0x0EB90EB9, %ebp
  je 7f
  orl $16, %eax
7:
  testl $0x400, %ecx
  jz 8f
  orl $32, %eax
  cld
8:
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");
#endif
