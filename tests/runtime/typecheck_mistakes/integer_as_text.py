from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody


def first_sku(body: OrdersCreateOrderRequestBody) -> str:
    return body.lines[0].quantity  # expect: return-value
