from generated.orders.models.get_order_response import OrdersGetOrderResponse


def refunded(order: OrdersGetOrderResponse) -> bool:
    return order.status == "refunded"  # expect: comparison-overlap
