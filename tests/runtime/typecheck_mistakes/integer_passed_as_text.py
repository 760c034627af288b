from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody


def label(body: OrdersCreateOrderRequestBody) -> str:
    text: str = "quantity " + body.lines[0].quantity  # expect: operator
    return text
