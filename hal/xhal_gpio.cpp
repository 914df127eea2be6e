/*
 * Switches single pins between plain GPIO and a device function through write-one registers, so
 * the port's other pins stay as they are.
 */
#include "xhal.h"
#include "xhal_reg.h"

volatile uint32_t *xhmem;
volatile XhalGpioRegs *xhgpiob;

void XHAL_GPIO_SetAsGPIO(volatile XhalGpioRegs *port, uint32_t pin, int input)
{
    // The shift needs a pin from 0 to 31.
    const uint32_t m = 1u << pin;
    xhal_write(&port->int_clear, m);
    xhal_write(&port->mask_set, m);
    if (input)
        xhal_write(&port->pat1_set, m);
    else
        xhal_write(&port->pat1_clear, m);
}

void XHAL_GPIO_SetAsFunction(volatile XhalGpioRegs *port, uint32_t pin, uint32_t function)
{
    const uint32_t m = 1u << pin;
    xhal_write(&port->int_clear, m);
    xhal_write(&port->mask_clear, m);
    // Function 2 has bit 0 clear and bit 1 set, so it writes pat0_clear, then pat1_set.
    xhal_write((function & XHAL_GPIO_FUNCTION_PAT0) ? &port->pat0_set : &port->pat0_clear, m);
    xhal_write((function & XHAL_GPIO_FUNCTION_PAT1) ? &port->pat1_set : &port->pat1_clear, m);
}
