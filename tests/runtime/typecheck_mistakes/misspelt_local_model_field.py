from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody


def first_quantity(body: OrdersCreateOrderRequestBody) -> int:
    quantity: int = body.lines[0].qty  # expect: attr-defined
    return quantity
