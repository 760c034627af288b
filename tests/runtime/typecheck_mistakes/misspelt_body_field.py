from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody


def line_count(body: OrdersCreateOrderRequestBody) -> int:
    return len(body.lnes)  # expect: attr-defined
