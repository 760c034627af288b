from generated.orders.models.get_order_response import OrdersGetOrderResponse


def total_cents(order: OrdersGetOrderResponse) -> int:
    return order.total.amount  # expect: union-attr
